// Object handles: numbering, growth, errors and the release procedure.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/entry/object_handle_table.h"

namespace kemo_test {

using namespace kemo::runtime::entry;
namespace {

// Exercises a table that maps 64-bit numbers to shared runtime objects: objects are created under
// a number, resolved or looked up by it, then freed or released. Thing counts its closes and
// destructions through optional atomics, so a test can tell the moment an object is closed from
// the moment its last owner lets go. Other carries a different class name and a close that throws,
// for the cast error and the failing release. Most tests own their table; the one about kinds uses
// tables shared by the process and so removes its object again.
class Thing : public RuntimeObject {
 public:
  static constexpr const char* kClassName = "Thing";
  explicit Thing(int value = 0, std::atomic<int>* closes = nullptr, std::atomic<int>* destroyed = nullptr)
      : value(value), closes_(closes), destroyed_(destroyed) {}
  ~Thing() override {
    if (destroyed_ != nullptr) {
      ++*destroyed_;
    }
  }
  const char* className() const noexcept override { return kClassName; }
  void close() override {
    if (closes_ != nullptr) {
      ++*closes_;
    }
  }
  int value;

 private:
  std::atomic<int>* closes_;
  std::atomic<int>* destroyed_;
};

class Other : public RuntimeObject {
 public:
  const char* className() const noexcept override { return "Other"; }
  void close() override { throw std::runtime_error("close failed"); }
};

// The message resolveAs<Thing> raises for `handle`; "(none)" when it succeeds.
std::string resolveError(const ObjectHandleTable& table, RuntimeObjectHandle handle) {
  try {
    resolveAs<Thing>(table, handle);
    return "(none)";
  } catch (const RuntimeError& e) {
    // An error without a message reads as "null", which keeps an empty slot apart from an invalid
    // number, whose error carries a text.
    return e.message() ? *e.message() : "null";
  }
}

TEST(ObjectHandleTable, HandleErrorTexts) {
  ObjectHandleTable table;
  const RuntimeObjectHandle thing = table.create(std::make_shared<Thing>());
  const RuntimeObjectHandle other = table.create(std::make_shared<Other>());
  const RuntimeObjectHandle freed = table.create(std::make_shared<Thing>());
  table.free(freed);
  struct Case {
    const char* name;
    RuntimeObjectHandle handle;
    const char* error;
  };
  // The first block holds 1 to 1024, so 1024 is valid but empty and gives "null", while 1025 is
  // refused. The slot index is the number minus one: 2^31 gives 2^31 - 1, which still fits 32 bits
  // and is merely outside the table, but 2^31 + 1 gives 2^31, which does not fit and is reported
  // as an overflow.
  const Case cases[] = {
      {"live object", thing, "(none)"},
      {"zero", 0, "null"},
      {"freed slot", freed, "null"},
      {"never used slot of the first block", 1024, "null"},
      {"negative", -1, "Invalid handle"},
      {"most negative", INT64_MIN, "Invalid handle"},
      {"beyond the first block", 1025, "Invalid handle"},
      {"largest 32-bit slot index", int64_t{1} << 31, "Invalid handle"},
      {"past 32-bit slot indices", (int64_t{1} << 31) + 1, "integer overflow"},
      {"another class", other, "class Other cannot be cast to class Thing"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(resolveError(table, c.handle), c.error) << c.name;
  }
}

TEST(ObjectHandleTable, NumbersStartAtOneAndBlocksDouble) {
  ObjectHandleTable table;
  EXPECT_EQ(table.capacity(), 1024);
  std::vector<RuntimeObjectHandle> handles;
  // One object more than the first block holds, so the last creation has to add the second block.
  for (int i = 0; i < 1025; ++i) {
    handles.push_back(table.create(std::make_shared<Thing>(i)));
  }
  EXPECT_EQ(handles.front(), 1);
  EXPECT_EQ(handles.back(), 1025);
  EXPECT_EQ(table.capacity(), 1024 + 2048);
  // The two blocks end at 1024 + 2048 = 3072, a valid but empty number; 3073 is the first one
  // refused.
  EXPECT_EQ(table.lookup(3072), nullptr);
  EXPECT_EQ(resolveError(table, 3073), "Invalid handle");
  // Both ends of the first block and the start of the second: growth must leave earlier objects
  // under their numbers.
  for (int i : {0, 1023, 1024}) {
    EXPECT_EQ(resolveAs<Thing>(table, handles[i])->value, i);
  }
}

TEST(ObjectHandleTable, FreedNumbersAreReusedLast) {
  ObjectHandleTable table(1);
  const RuntimeObjectHandle first = table.create(std::make_shared<Thing>());
  table.free(first);
  table.free(first);  // a second free of a free slot changes nothing
  // Number 1 is free again, yet numbers never used go out first, which delays the moment a stale
  // handle could meet a new object.
  EXPECT_EQ(table.create(std::make_shared<Thing>()), 2);
  for (int i = 3; i <= 1024; ++i) {
    ASSERT_EQ(table.create(std::make_shared<Thing>()), i);
  }
  // The table is limited to one block and 2 to 1024 are taken, so only the freed number is left.
  EXPECT_EQ(table.create(std::make_shared<Thing>()), first);
}

TEST(ObjectHandleTable, FullTableThatCannotGrowRefusesCreation) {
  ObjectHandleTable table(1);
  for (int i = 0; i < 1024; ++i) {
    table.create(std::make_shared<Thing>());
  }
  try {
    table.create(std::make_shared<Thing>());
    // FAIL returns from the test, so the reuse check below runs only after a proper refusal.
    FAIL() << "created past the last slot";
  } catch (const RuntimeError& e) {
    EXPECT_EQ(e.message(), std::optional<std::string>("Handle space exhausted"));
  }
  // A refused creation must leave the table usable: 700 is now the only free number, so it has to
  // come back.
  table.free(700);
  EXPECT_EQ(table.create(std::make_shared<Thing>()), 700);
}

TEST(ObjectHandleTable, ReleaseProcedure) {
  ObjectHandleTable table;
  std::atomic<int> closes{0};
  std::atomic<int> destroyed{0};
  const RuntimeObjectHandle handle = table.create(std::make_shared<Thing>(7, &closes, &destroyed));

  // An entry in another thread that resolved the object keeps it alive.
  std::shared_ptr<Thing> inUse = resolveAs<Thing>(table, handle);
  releaseObjectHandle(table, handle);
  // Release closes the object and empties the slot at once but drops only the table's reference,
  // so destruction waits for inUse.reset().
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(inUse->value, 7);
  EXPECT_EQ(table.lookup(handle), nullptr);
  inUse.reset();
  EXPECT_EQ(destroyed, 1);

  // Releasing again, 0, and numbers outside the table do nothing.
  for (RuntimeObjectHandle h : {handle, RuntimeObjectHandle{0}, RuntimeObjectHandle{-1}, RuntimeObjectHandle{5000},
                                RuntimeObjectHandle{INT64_MAX}}) {
    releaseObjectHandle(table, h);
  }
  // Still 1, because the second release finds an empty slot and cannot close the object again.
  EXPECT_EQ(closes, 1);

  // A close that fails still frees the slot.
  const RuntimeObjectHandle failing = table.create(std::make_shared<Other>());
  releaseObjectHandle(table, failing);
  EXPECT_EQ(table.lookup(failing), nullptr);
}

TEST(ObjectHandleTable, KindsAreNumberedIndependently) {
  ObjectHandleTable& solvers = objectHandleTable(HandleKind::Solver);
  ObjectHandleTable& groups = objectHandleTable(HandleKind::Group);
  EXPECT_NE(&solvers, &groups);
  EXPECT_EQ(&solvers, &objectHandleTable(HandleKind::Solver));
  const RuntimeObjectHandle handle = solvers.create(std::make_shared<Thing>());
  EXPECT_EQ(groups.lookup(handle), nullptr);
  releaseObjectHandle(solvers, handle);
}

TEST(ObjectHandleTableConcurrent, CreateResolveAndReleaseFromManyThreads) {
  ObjectHandleTable table;
  constexpr int kThreads = 8;
  constexpr int kObjects = 400;  // together more than the first block
  // Sized before the threads start, and each thread appends only to its own element, so no lock is
  // needed; the elements are read after the joins.
  std::vector<std::vector<RuntimeObjectHandle>> kept(kThreads);
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kObjects; ++i) {
        // Unique across threads, for example 2 * 400 + 5 = 805, so a handle resolving to another
        // thread's object shows as a mismatch.
        const int value = t * kObjects + i;
        const RuntimeObjectHandle h = table.create(std::make_shared<Thing>(value));
        if (resolveAs<Thing>(table, h)->value != value) {
          ++mismatches;
        }
        if (i % 2 == 0) {
          releaseObjectHandle(table, h);
        } else {
          kept[t].push_back(h);
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  EXPECT_EQ(mismatches, 0);
  std::set<RuntimeObjectHandle> distinct;
  for (int t = 0; t < kThreads; ++t) {
    for (size_t i = 0; i < kept[t].size(); ++i) {
      distinct.insert(kept[t][i]);
      // Only odd loop indices were kept, so element i came from index 2i + 1: for t = 1 and i = 2
      // the value is 400 + 5 = 405.
      EXPECT_EQ(resolveAs<Thing>(table, kept[t][i])->value, t * kObjects + 2 * static_cast<int>(i) + 1);
    }
  }
  // Half of the 3200 objects stay alive; a number given to two of them would leave fewer than 1600
  // distinct ones.
  EXPECT_EQ(distinct.size(), static_cast<size_t>(kThreads * kObjects / 2));
}

}  // namespace
}  // namespace kemo_test
