// The imitation group, through the C interface only.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>
#include <thread>

#include "kemo.h"

namespace {

using namespace std::chrono_literals;

// Bundles a group with one feedback and one command of the same module count, and releases all
// three at the end of a test. Since members are destroyed with the struct, handles from module and
// moduleCommand must not be used after it.
struct Imitation {
  explicit Imitation(size_t modules) : group(kemoGroupCreateImitation(modules)), feedback(kemoGroupFeedbackCreate(modules)),
                                        command(kemoGroupCommandCreate(modules)) {}
  ~Imitation() {
    kemoGroupRelease(group);
    kemoGroupFeedbackRelease(feedback);
    kemoGroupCommandRelease(command);
  }
  // The handle belongs to the group feedback, so callers don't release it. It is fetched again for
  // each check, after the feedback has been refilled.
  KemoFeedbackPtr module(size_t i) { return kemoGroupFeedbackGetModuleFeedback(feedback, i); }
  KemoCommandPtr moduleCommand(size_t i) { return kemoGroupCommandGetModuleCommand(command, i); }

  KemoGroupPtr group;
  KemoGroupFeedbackPtr feedback;
  KemoGroupCommandPtr command;
};

// Readers and writers of single slots, through the C references.
KemoMessageReference referenceOf(KemoFeedbackPtr feedback) {
  KemoMessageReference reference{};
  kemoFeedbackGetReference(feedback, &reference);
  return reference;
}
bool hasFeedbackField(KemoFeedbackPtr feedback, KemoFieldKind kind, uint32_t index) {
  KemoMessageMetadata metadata{};
  kemoFeedbackGetMetadata(&metadata);
  const KemoMessageReference reference = referenceOf(feedback);
  uint8_t present = 0;
  // Presence bits of all kinds share one numbering: the kind's offset plus the index inside the
  // kind gives the bit. Numbered float 8, say, sits 8 bits after the first numbered float.
  quvFeedbackHasField(&present, &reference, 1, metadata.field_bit_offsets[kind] + index);
  return present != 0;
}
// The float slot's value, or NaN when it is absent.
float floatOf(KemoFeedbackPtr feedback, uint32_t field) {
  // Presence is asked first, since an absent slot's number means nothing. NaN then stands for
  // absent, which is why tests for a missing field use std::isnan and not a comparison.
  return hasFeedbackField(feedback, KemoFieldKindFloat, field) ? referenceOf(feedback).float_fields[field] : NAN;
}
// Pin 1-8 of a bank; nullopt-like: type None when absent.
KemoIoPinValue pinOf(KemoFeedbackPtr feedback, uint32_t bank, uint32_t pin) {
  const KemoMessageReference reference = referenceOf(feedback);
  KemoIoPinValue value{};
  // Pins count from 1 for callers but from 0 in the accessor, so pin 8 is read at index 7; the
  // bank is passed on unchanged.
  quvFeedbackGetIoPin(&value, &reference, 1, pin - 1, bank);
  uint8_t present = 0;
  // Presence is asked for the integer form alone. A pin without an integer therefore comes back as
  // type None, whatever the read above left in value.
  quvFeedbackHasIoPinInt(&present, &reference, 1, pin - 1, bank);
  if (!present) value.type = KemoIoPinTypeNone;
  return value;
}
void setCommandFloat(KemoCommandPtr command, uint32_t field, float value) {
  KemoMessageReference reference{};
  kemoCommandGetReference(command, &reference);
  // The reference points into the command's own storage, so the value lands in the command
  // although the reference itself is a local.
  quvCommandSetFloat(&reference, &value, 1, field);
}
void setCommandPin(KemoCommandPtr command, uint32_t bank, uint32_t pin, KemoIoPinValue value) {
  KemoMessageReference reference{};
  kemoCommandGetReference(command, &reference);
  quvCommandSetIoPin(&reference, &value, 1, pin - 1, bank);
}

TEST(ImitationGroupThread, CreationAndInitialFeedback) {
  EXPECT_EQ(kemoGroupCreateImitation(0), nullptr);
  Imitation imitation(2);
  ASSERT_NE(imitation.group, nullptr);
  EXPECT_EQ(kemoGroupGetSize(imitation.group), 2u);
  EXPECT_EQ(kemoGroupGetFeedbackFrequencyHz(imitation.group), 100.0f);
  EXPECT_EQ(kemoGroupGetCommandLifetime(imitation.group), 250);

  // The second round shows that fetching feedback does not use it up: no command or request comes
  // between the two calls.
  for (int call = 0; call < 2; ++call) {  // always pending
    ASSERT_EQ(kemoGroupGetNextFeedback(imitation.group, imitation.feedback, 0), KemoStatusSuccess);
  }
  struct Expected {
    int32_t field;
    float value;
  };
  for (const Expected& e : {Expected{0, 30.0f}, Expected{1, 35.0f}, Expected{2, 24.0f},
                            Expected{KemoFeedbackFloatVelocity, 0.0f}, Expected{11, 35.0f}, Expected{14, 30.0f}}) {
    // An absent field reads as NaN, which equals nothing, so each row checks presence along with
    // the value. Exact comparison is fine because these small whole numbers have exact float
    // forms.
    EXPECT_EQ(floatOf(imitation.module(0), e.field), e.value) << e.field;
  }
  EXPECT_TRUE(std::isnan(floatOf(imitation.module(1), 15)));
  EXPECT_TRUE(hasFeedbackField(imitation.module(1), KemoFieldKindHighResAngle, KemoFeedbackHighResAnglePosition));
  EXPECT_TRUE(hasFeedbackField(imitation.module(1), KemoFieldKindNumberedFloat, 8));
  const KemoIoPinValue pin = pinOf(imitation.module(1), 5, 8);
  EXPECT_EQ(pin.type, KemoIoPinTypeInt);
  EXPECT_EQ(pin.value.int_value, 0);

  KemoGroupFeedbackPtr wrong = kemoGroupFeedbackCreate(3);
  // The feedback has 3 slots for a group of 2, and the mismatch is answered with a failure rather
  // than a partial fill.
  EXPECT_EQ(kemoGroupGetNextFeedback(imitation.group, wrong, 100), KemoStatusFailure);
  kemoGroupFeedbackRelease(wrong);
}

TEST(ImitationGroupThread, CommandsShowInTheFeedback) {
  Imitation imitation(2);
  // Values are set for module 1 alone. Module 0 still takes part in the send with an empty record,
  // which the checks below rely on.
  KemoCommandPtr second = imitation.moduleCommand(1);
  setCommandFloat(second, KemoCommandFloatVelocity, 1.5f);
  KemoIoPinValue intPin{};
  intPin.value.int_value = 7;
  // The type says which member of value holds the number, so both have to be set together.
  intPin.type = KemoIoPinTypeInt;
  setCommandPin(second, 0, 1, intPin);
  KemoIoPinValue floatPin{};
  floatPin.value.float_value = 2.5f;
  floatPin.type = KemoIoPinTypeFloat;
  setCommandPin(second, 0, 2, floatPin);
  ASSERT_EQ(kemoGroupSendCommand(imitation.group, imitation.command), KemoStatusSuccess);

  ASSERT_EQ(kemoGroupGetNextFeedback(imitation.group, imitation.feedback, 0), KemoStatusSuccess);
  EXPECT_EQ(floatOf(imitation.module(1), KemoFeedbackFloatVelocity), 1.5f);
  EXPECT_EQ(floatOf(imitation.module(1), KemoFeedbackFloatVelocityCommand), 1.5f);
  // No effort was commanded, so the effort feedback is absent, not zero.
  EXPECT_TRUE(std::isnan(floatOf(imitation.module(1), KemoFeedbackFloatEffort)));
  // Module 0 got a command without velocity: its imitated velocity is gone.
  EXPECT_TRUE(std::isnan(floatOf(imitation.module(0), KemoFeedbackFloatVelocity)));
  EXPECT_EQ(pinOf(imitation.module(1), 0, 1).value.int_value, 7);
  // The commanded 2.5 does not appear as an integer pin, and pinOf reports a pin without an
  // integer as None.
  EXPECT_EQ(pinOf(imitation.module(1), 0, 2).type, KemoIoPinTypeNone);
  EXPECT_EQ(floatOf(imitation.module(1), 0), 30.0f);  // other slots keep their values

  kemoGroupCommandClear(imitation.command);
  // An empty command is still a command: the 1.5 sent before does not linger, and both velocity
  // fields become absent. The position, present in the initial feedback, must be gone as well.
  ASSERT_EQ(kemoGroupSendCommandWithAcknowledgement(imitation.group, imitation.command, 1), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupGetNextFeedback(imitation.group, imitation.feedback, 0), KemoStatusSuccess);
  EXPECT_TRUE(std::isnan(floatOf(imitation.module(1), KemoFeedbackFloatVelocity)));
  EXPECT_TRUE(std::isnan(floatOf(imitation.module(1), KemoFeedbackFloatVelocityCommand)));
  EXPECT_FALSE(hasFeedbackField(imitation.module(1), KemoFieldKindHighResAngle, KemoFeedbackHighResAnglePosition));

  KemoGroupCommandPtr wrong = kemoGroupCommandCreate(3);
  EXPECT_EQ(kemoGroupSendCommand(imitation.group, wrong), KemoStatusFailure);
  kemoGroupCommandRelease(wrong);
}

TEST(ImitationGroupThread, NetworkOnlyOperationsRefuse) {
  Imitation imitation(1);
  // The record has the group's own size of 1, so the refusals below cannot come from a size
  // mismatch.
  KemoGroupInfoPtr info = kemoGroupInfoCreate(1);
  EXPECT_EQ(kemoGroupRequestInfo(imitation.group, info, 10), KemoStatusFailure);
  EXPECT_EQ(kemoGroupRequestInfoExtra(imitation.group, info, 5, 10), KemoStatusFailure);
  kemoGroupInfoRelease(info);
  const uint8_t layout[3] = {1, 2, 3};
  EXPECT_EQ(kemoGroupSendLayoutBuffer(imitation.group, layout, sizeof layout, 7, 9, 10), KemoStatusFailure);
  // Null data with a length of 4 is reported as a bad argument, whereas the well-formed buffer
  // above gets a plain failure. The two codes must stay distinct.
  EXPECT_EQ(kemoGroupSendLayoutBuffer(imitation.group, nullptr, 4, 7, 9, 10), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupSendLayout(imitation.group, "/nonexistent/layout", 0, 0, 10), KemoStatusFailure);
  KemoStringPtr path = reinterpret_cast<KemoStringPtr>(&info);  // must be overwritten with null
  EXPECT_EQ(kemoGroupStartLog(imitation.group, nullptr, nullptr, &path), KemoStatusFailure);
  EXPECT_EQ(path, nullptr);
  EXPECT_EQ(kemoGroupStartLog(nullptr, nullptr, nullptr, &path), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupLogUserState(nullptr, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupLogUserState(imitation.group, nullptr), KemoStatusInvalidArgument);
  EXPECT_EQ(kemoGroupSetCommandLifetime(imitation.group, 5001), KemoStatusFailure);
  // A negative lifetime is accepted and read back unchanged, not clamped to 0; the limit tested
  // above is on the large side.
  EXPECT_EQ(kemoGroupSetCommandLifetime(imitation.group, -1), KemoStatusSuccess);
  EXPECT_EQ(kemoGroupGetCommandLifetime(imitation.group), -1);
}

// The handler writes from the group's thread while the test reads, hence the atomics. Feedback of
// a size other than 2 adds no call, so a wrong size shows up as a missing count.
struct Counter {
  std::atomic<int> calls{0};
  std::atomic<std::thread::id> lastThread{};
};
void count(KemoGroupFeedbackPtr feedback, void* userData) {
  auto& counter = *static_cast<Counter*>(userData);
  if (kemoGroupFeedbackGetSize(feedback) == 2) ++counter.calls;
  counter.lastThread = std::this_thread::get_id();
}

TEST(ImitationGroupThread, RateControlsTheHandlerCalls) {
  Imitation imitation(2);
  Counter counter;
  EXPECT_EQ(kemoGroupRegisterFeedbackHandler(imitation.group, nullptr, nullptr), KemoStatusInvalidArgument);
  ASSERT_EQ(kemoGroupRegisterFeedbackHandler(imitation.group, count, &counter), KemoStatusSuccess);

  EXPECT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, -1.0f), KemoStatusInvalidArgument);
  // NaN is not below zero, so it gets the same answer as a rate above the range, not the one for
  // negative rates. The limit of 10000 itself is accepted.
  EXPECT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, NAN), KemoStatusFailure);
  EXPECT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, 10000.5f), KemoStatusFailure);
  EXPECT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, 10000.0f), KemoStatusSuccess);
  // Negative zero equals zero, so it counts as a pause and not as a negative rate.
  EXPECT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, -0.0f), KemoStatusSuccess);
  EXPECT_EQ(kemoGroupGetFeedbackFrequencyHz(imitation.group), 0.0f);

  // A delivery already under way when the rate changed may still finish; the count is taken after
  // it. At the previous 10000 Hz, the following 100 ms would bring about 1000 calls, so a failed
  // pause is plain to see.
  std::this_thread::sleep_for(20ms);
  const int paused = counter.calls;
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(counter.calls.load(), paused);

  // A request calls every handler once, on the calling thread.
  ASSERT_EQ(kemoGroupSendFeedbackRequest(imitation.group), KemoStatusSuccess);
  // Exactly one more is expected, which holds only because the rate is still 0 and the group's own
  // thread adds nothing.
  EXPECT_EQ(counter.calls.load(), paused + 1);
  EXPECT_EQ(counter.lastThread.load(), std::this_thread::get_id());

  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, 200.0f), KemoStatusSuccess);
  // At 200 Hz ten calls take about 50 ms. The 3 s are slack for a loaded machine, and the loop
  // ends as soon as the count is reached.
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  while (counter.calls < paused + 10 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_GE(counter.calls.load(), paused + 10);
  // counter is declared after imitation and so is destroyed before it. Without this line the group
  // could still call count with a pointer to a dead counter.
  kemoGroupClearFeedbackHandlers(imitation.group);
}

// Above 1 kHz the handlers are called at the rate asked, not back to back.
// Loose bounds: the schedule is under test, not the machine's load. Where
// timed waits end only on whole milliseconds (Windows), beats that cannot
// be kept are skipped, so there the rate may stay near 1 kHz.
TEST(ImitationGroupThread, RatesAboveOneKilohertzArePaced) {
  Imitation imitation(2);
  Counter counter;
  ASSERT_EQ(kemoGroupRegisterFeedbackHandler(imitation.group, count, &counter), KemoStatusSuccess);
  for (const float hz : {2000.0f, 10000.0f}) {
    SCOPED_TRACE(hz);
    ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(imitation.group, hz), KemoStatusSuccess);
    std::this_thread::sleep_for(20ms);
    const int before = counter.calls;
    const auto start = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(300ms);
    const int calls = counter.calls - before;
    // Time is measured because a sleep may overrun, and the bounds grow with it.
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // With 0.3 s at 2000 Hz the limits are 730 and 15 calls; at 10000 Hz they are 3610 and 15, as
    // the lower one counts at most 1000 Hz.
    EXPECT_LE(calls, hz * seconds * 1.2 + 10);
    EXPECT_GE(calls, std::min(hz, 1000.0f) * seconds * 0.05);
  }
  kemoGroupClearFeedbackHandlers(imitation.group);
}

// A handler may ask its own group for feedback, as it may on a physical
// group: the delivery in progress is not started again inside itself (the
// handlers see the feedback at a later delivery), so neither a caller's
// request nor the imitation thread waits for itself.
struct Asker {
  KemoGroupPtr group = nullptr;
  // A default id matches no running thread, so requesterCalls stays 0 until the caller has stored
  // its own id.
  std::atomic<std::thread::id> requester{};
  std::atomic<int> calls{0};
  std::atomic<int> requesterCalls{0};  // made on the requester's thread
  std::atomic<int> nestedStatus{-1};
};
void askForFeedback(KemoGroupFeedbackPtr, void* userData) {
  auto& asker = *static_cast<Asker*>(userData);
  // The request comes before the counting: if it started a delivery of its own, this function
  // would be entered again and requesterCalls would pass 1.
  asker.nestedStatus = kemoGroupSendFeedbackRequest(asker.group);
  if (std::this_thread::get_id() == asker.requester.load()) ++asker.requesterCalls;
  ++asker.calls;
}

TEST(ImitationGroupThread, HandlerMayAskItsOwnGroupForFeedback) {
  // Left behind (not released) when a delivery hangs: a thread stuck inside
  // the group cannot be released with it.
  auto* asker = new Asker;
  asker->group = kemoGroupCreateImitation(2);
  // Paused before the handler is registered, so that the delivery checked first is the caller's
  // and not one of the imitation thread's.
  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(asker->group, 0.0f), KemoStatusSuccess);
  ASSERT_EQ(kemoGroupRegisterFeedbackHandler(asker->group, askForFeedback, asker), KemoStatusSuccess);

  // A caller's request: the handlers run once, on the caller's thread.
  auto request = std::make_shared<std::promise<KemoStatusCode>>();
  std::future<KemoStatusCode> requested = request->get_future();
  // The promise is shared and captured by value, so a detached caller can still use it after the
  // test has returned.
  std::thread caller([request, asker] {
    asker->requester = std::this_thread::get_id();
    request->set_value(kemoGroupSendFeedbackRequest(asker->group));
  });
  if (requested.wait_for(5s) != std::future_status::ready) {
    // Destroying a thread that is still joinable ends the process, so a hanging caller is detached
    // before FAIL returns.
    caller.detach();
    FAIL() << "a request from within the handler waits for the delivery that made it";
  }
  caller.join();
  EXPECT_EQ(requested.get(), KemoStatusSuccess);
  EXPECT_EQ(asker->requesterCalls.load(), 1) << "the handler's own request starts no delivery inside the current one";
  EXPECT_EQ(asker->nestedStatus.load(), KemoStatusSuccess);

  // The imitation thread's deliveries go on.
  const int before = asker->calls;
  ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(asker->group, 200.0f), KemoStatusSuccess);
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (asker->calls < before + 5 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
  if (asker->calls < before + 5) FAIL() << "the imitation thread waits for itself";
  // The group goes first, because its thread hands asker to the handler until then.
  kemoGroupRelease(asker->group);
  delete asker;
}

TEST(ImitationGroupThread, ReleaseIsPromptAtAnyRate) {
  // 0.01 Hz and 1 Hz mean waits of 100 s and 1 s, both beyond the 500 ms allowed, so release has
  // to interrupt the wait. 1e-30 Hz gives a period of 1e30 s, far more than a 64-bit nanosecond
  // count can hold.
  for (float hz : {0.0f, 1e-30f, 0.01f, 1.0f, 10000.0f}) {
    SCOPED_TRACE(hz);
    KemoGroupPtr group = kemoGroupCreateImitation(3);
    ASSERT_EQ(kemoGroupSetFeedbackFrequencyHz(group, hz), KemoStatusSuccess);
    // Gives the group's thread time to settle into its wait, the state in which a slow release
    // would show.
    std::this_thread::sleep_for(10ms);
    const auto start = std::chrono::steady_clock::now();
    kemoGroupRelease(group);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
  }
  kemoGroupRelease(nullptr);
}

}  // namespace
