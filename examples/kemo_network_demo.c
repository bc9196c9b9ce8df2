/*
 * kemo_network_demo: discovery, a group, 1 kHz feedback, acknowledged
 * commands, info and a log, against modules on the loopback network.
 * It uses only the public header.
 *
 * Start the simulated modules first, then the demo:
 *
 *   ./build/tools/kemo-module-sim --count 3 &
 *   ./build/examples/kemo_network_demo [seconds] [address ...]
 *
 * Without addresses the demo looks for modules at 127.0.0.1, 127.0.0.2 and
 * 127.0.0.3 (where the simulator serves them by default), and groups every
 * module of the family "SimFamily".
 */
#define _POSIX_C_SOURCE 200112L

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "kemo.h"

/* Sizes the per-module arrays in Stream. main refuses a larger group before it registers the
   handler, so onFeedback can index them without a check. */
#define MAX_MODULES 16
#define FEEDBACK_HZ 1000.0f

static const char* const kDefaultAddresses[] = {"127.0.0.1", "127.0.0.2", "127.0.0.3"};
static const char kFamily[] = "SimFamily";

/* The monotonic clock is not moved by changes to the wall clock. Its zero point is arbitrary, so
   only differences between two readings mean anything. */
static double nowSeconds(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

/* Logs go to the temporary directory. */
static const char* logDirectory(void) {
  /* An empty TMPDIR counts as unset. */
  const char* directory = getenv("TMPDIR");
  return directory != NULL && directory[0] != '\0' ? directory : "/tmp";
}

/* What the feedback handler gathers; read by main after the handlers are
   cleared (which waits for a delivery in progress). */
typedef struct Stream {
  /* Set by main before the handler is registered; the handler only reads it. */
  size_t modules;
  unsigned long deliveries;
  unsigned long received[MAX_MODULES];
  uint64_t firstCounter[MAX_MODULES];
  uint64_t lastCounter[MAX_MODULES];
  double roundTripSumUs;
  double roundTripMaxUs;
  unsigned long roundTrips;
} Stream;

/* Runs once per group feedback and only adds to the Stream behind userData; main turns the sums
   into rates, losses and means afterwards. */
static void onFeedback(KemoGroupFeedbackPtr feedback, void* userData) {
  Stream* stream = (Stream*)userData;
  size_t i;
  stream->deliveries++;
  for (i = 0; i < stream->modules; ++i) {
    KemoMessageReference ref;
    uint64_t counter, requestUs, receiveUs;
    kemoFeedbackGetReference(kemoGroupFeedbackGetModuleFeedback(feedback, i), &ref);
    counter = ref.uint64_fields[KemoFeedbackUInt64RequestCounter];
    requestUs = ref.uint64_fields[KemoFeedbackUInt64RequestTimeUs];
    receiveUs = ref.uint64_fields[KemoFeedbackUInt64ReceiveTimeUs];
    /* A zero count marks the first reply of this module, whose counter becomes the start of the
       span main uses to work out losses. */
    if (stream->received[i] == 0) {
      stream->firstCounter[i] = counter;
    }
    stream->lastCounter[i] = counter;
    stream->received[i]++;
    /* The times are unsigned, so the order is tested before subtracting; a receive time before the
       request would wrap to a huge value. Differences of 1 s or more are left out of the
       statistics. Request 1000 and receive 1450 add 450 us. */
    if (receiveUs >= requestUs && receiveUs - requestUs < 1000000u) {
      const double rtt = (double)(receiveUs - requestUs);
      stream->roundTripSumUs += rtt;
      stream->roundTrips++;
      if (rtt > stream->roundTripMaxUs) {
        stream->roundTripMaxUs = rtt;
      }
    }
  }
}

/* Waits until the lookup lists `count` modules (or 3 s pass), then prints
   them. Returns how many it lists. */
static size_t listModules(KemoLookupPtr lookup, size_t count) {
  const double deadline = nowSeconds() + 3.0;
  KemoLookupEntryListPtr list = NULL;
  size_t size = 0, i;
  /* Each pass takes a fresh list. One that is too short is released before the pause, while the
     last one is kept for printing, even if the deadline passed first. */
  for (;;) {
    list = kemoCreateLookupEntryList(lookup);
    size = kemoLookupEntryListGetSize(list);
    if (size >= count || nowSeconds() >= deadline) {
      break;
    }
    kemoLookupEntryListRelease(list);
    {
      /* 20 ms between polls. */
      const struct timespec pause = {0, 20000000L};
      nanosleep(&pause, NULL);
    }
  }
  for (i = 0; i < size; ++i) {
    char name[64] = "", family[64] = "";
    /* Each length goes in as the buffer's capacity and is passed by address, so it is set afresh
       for every entry. */
    size_t nameLength = sizeof name, familyLength = sizeof family;
    KemoMacAddress mac;
    uint32_t ip = 0;
    int32_t stale = 0;
    const unsigned char* b = (const unsigned char*)&ip;
    kemoLookupEntryListGetName(list, i, name, &nameLength);
    kemoLookupEntryListGetFamily(list, i, family, &familyLength);
    kemoLookupEntryListGetMacAddress(list, i, &mac);
    kemoLookupEntryListGetIpAddress(list, i, &ip);
    kemoLookupEntryListGetIsStale(list, i, &stale);
    printf("  found %-10s family %-10s MAC %02x:%02x:%02x:%02x:%02x:%02x at %u.%u.%u.%u%s\n", name, family,
           mac.bytes[0], mac.bytes[1], mac.bytes[2], mac.bytes[3], mac.bytes[4], mac.bytes[5], b[0], b[1], b[2], b[3],
           stale ? " (stale)" : "");
  }
  kemoLookupEntryListRelease(list);
  return size;
}

/* Sends `rounds` position commands with acknowledgement; prints how many
   were acknowledged and the mean and worst time to the last answer. */
static int acknowledgedCommands(KemoGroupPtr group, size_t modules, int rounds) {
  /* One command object serves all rounds; each round overwrites the positions in it. */
  KemoGroupCommandPtr command = kemoGroupCommandCreate(modules);
  double sum = 0.0, worst = 0.0;
  int acknowledged = 0, round;
  size_t i;
  if (command == NULL) {
    return 1;
  }
  for (round = 0; round < rounds; ++round) {
    double start, elapsed;
    for (i = 0; i < modules; ++i) {
      KemoMessageReference ref;
      /* With 20 rounds the positions step from 0.0 to 1.9. */
      const double position = 0.1 * (double)round;
      kemoCommandGetReference(kemoGroupCommandGetModuleCommand(command, i), &ref);
      quvCommandSetHighResAngle(&ref, &position, 1, KemoCommandHighResAnglePosition);
    }
    start = nowSeconds();
    /* A round that fails adds nothing to the sum or the count, so mean and worst describe
       acknowledged rounds only. */
    if (kemoGroupSendCommandWithAcknowledgement(group, command, 100) == KemoStatusSuccess) {
      elapsed = nowSeconds() - start;
      acknowledged++;
      sum += elapsed;
      if (elapsed > worst) {
        worst = elapsed;
      }
    }
  }
  kemoGroupCommandRelease(command);
  printf("Commands with acknowledgement: %d of %d acknowledged by every module", acknowledged, rounds);
  /* Skips the mean when nothing was acknowledged, which would divide by zero. The sum is in
     seconds: 0.004 s over 20 rounds prints as 200 us. */
  if (acknowledged > 0) {
    printf("; mean %.0f us, worst %.0f us", 1e6 * sum / acknowledged, 1e6 * worst);
  }
  printf("\n");
  return acknowledged == rounds ? 0 : 1;
}

/* Stops the group's log, reads the closed file back through the handle the
   stop hands out, compares its group feedbacks with what the handler saw,
   and removes the file. */
static int readLogBack(KemoGroupPtr group, size_t modules, unsigned long deliveries) {
  char name[4096];
  size_t length = sizeof name;
  KemoLogFilePtr log;
  KemoGroupFeedbackPtr feedback;
  unsigned long read = 0;
  size_t logged;
  log = kemoGroupStopLog(group);
  if (log == NULL) {
    printf("The log could not be stopped and read back\n");
    return 1;
  }
  /* An empty name means the path is unknown; the removal below is then skipped. */
  if (kemoLogFileGetFileName(log, name, &length) != KemoStatusSuccess) {
    name[0] = '\0';
  }
  /* The feedback is sized from the log's own module count, which is compared with the group's only
     at the end. */
  logged = kemoLogFileGetNumberOfModules(log);
  feedback = kemoGroupFeedbackCreate(logged);
  while (kemoLogFileGetNextFeedback(log, feedback) == KemoStatusSuccess) {
    read++;
  }
  printf("Log %s: %lu modules, %lu group feedbacks read back (the handler saw %lu)\n", name,
         (unsigned long)logged, read, deliveries);
  kemoGroupFeedbackRelease(feedback);
  kemoLogFileRelease(log);
  /* Removed only after the log handle is released. */
  if (name[0] != '\0') {
    remove(name);
  }
  /* Success needs the group's module count and at least one feedback read. The number read may
     differ from the handler's, since the log keeps running through the acknowledged commands. */
  return logged == modules && read > 0 ? 0 : 1;
}

/* Failures before the group is ready release what exists and return at once. Later ones set
   `failed` and let the remaining steps run. Exit status is 0 for success, 1 for a failed step and
   2 for bad usage. */
int main(int argc, char** argv) {
  const char* const* addresses = kDefaultAddresses;
  size_t count = sizeof kDefaultAddresses / sizeof kDefaultAddresses[0];
  double seconds = 3.0;
  KemoLookupPtr lookup;
  KemoGroupPtr group;
  KemoGroupFeedbackPtr feedback;
  KemoGroupInfoPtr info;
  KemoStringPtr logPath = NULL;
  Stream stream;
  size_t modules, i;
  double start, elapsed;
  unsigned long lost = 0, expected = 0;
  int failed = 0;

  if (argc > 1) {
    seconds = atof(argv[1]);
    /* Written as a negated range so that NaN is rejected too. Text that is no number reads as 0
       and also ends here. */
    if (!(seconds > 0.0 && seconds <= 3600.0)) {
      fprintf(stderr, "usage: %s [seconds] [address ...]\n", argv[0]);
      return 2;
    }
  }
  if (argc > 2) {
    addresses = (const char* const*)(argv + 2);
    count = (size_t)(argc - 2);
  }

  printf("Discovery at %lu address%s:\n", (unsigned long)count, count == 1 ? "" : "es");
  lookup = kemoLookupCreate(addresses, count);
  if (!kemoLookupIsValid(lookup)) {
    fprintf(stderr, "discovery could not start\n");
    kemoLookupRelease(lookup);
    return 1;
  }
  /* Fewer modules than addresses is accepted; only an empty list ends the demo. */
  if (listModules(lookup, count) == 0) {
    fprintf(stderr, "no module answered; is kemo-module-sim running?\n");
    kemoLookupRelease(lookup);
    return 1;
  }

  group = kemoGroupCreateFromFamily(lookup, kFamily, 1000);
  if (group == NULL) {
    fprintf(stderr, "no group of family %s\n", kFamily);
    kemoLookupRelease(lookup);
    return 1;
  }
  modules = kemoGroupGetSize(group);
  if (modules > MAX_MODULES) {
    fprintf(stderr, "the demo handles at most %d modules\n", MAX_MODULES);
    kemoGroupRelease(group);
    kemoLookupRelease(lookup);
    return 1;
  }
  printf("Group of family %s: %lu modules\n", kFamily, (unsigned long)modules);

  /* Info: names and firmware-reported families. */
  info = kemoGroupInfoCreate(modules);
  if (kemoGroupRequestInfo(group, info, 1000) == KemoStatusSuccess) {
    for (i = 0; i < modules; ++i) {
      char name[64] = "";
      size_t length = sizeof name;
      kemoInfoGetString(kemoGroupInfoGetModuleInfo(info, i), KemoInfoStringName, name, &length);
      printf("  module %lu: %s\n", (unsigned long)i, name);
    }
  } else {
    printf("  info request failed\n");
    failed = 1;
  }
  kemoGroupInfoRelease(info);

  /* Feedback at 1 kHz for a few seconds, logged to a file. */
  if (kemoGroupStartLog(group, logDirectory(), NULL, &logPath) != KemoStatusSuccess) {
    printf("  could not start a log\n");
    failed = 1;
  }
  /* The Stream must be cleared and given its module count before registration, as the handler may
     use it from then on. */
  memset(&stream, 0, sizeof stream);
  stream.modules = modules;
  kemoGroupRegisterFeedbackHandler(group, onFeedback, &stream);
  kemoGroupSetFeedbackFrequencyHz(group, FEEDBACK_HZ);
  feedback = kemoGroupFeedbackCreate(modules);
  start = nowSeconds();
  while (nowSeconds() - start < seconds) {
    /* The status is not needed: this call paces the loop, and the counting happens in onFeedback. */
    kemoGroupGetNextFeedback(group, feedback, 100);
  }
  elapsed = nowSeconds() - start;
  /* Stop the requests first, then clear the handlers; the Stream is read only after both. */
  kemoGroupSetFeedbackFrequencyHz(group, 0.0f);
  kemoGroupClearFeedbackHandlers(group);
  kemoGroupFeedbackRelease(feedback);

  for (i = 0; i < modules; ++i) {
    if (stream.received[i] > 0) {
      /* Counters are taken to rise by one per request. First 100 and last 1099 span 1000 requests;
         with 990 replies received, 10 were lost. Losses before the first or after the last reply
         don't show. */
      const unsigned long span = (unsigned long)(stream.lastCounter[i] - stream.firstCounter[i] + 1);
      expected += span;
      /* Duplicate replies could push the count above the span, where the unsigned subtraction
         would wrap, so that case counts as no loss. */
      lost += span > stream.received[i] ? span - stream.received[i] : 0;
    }
  }
  printf("Feedback: %lu group feedbacks in %.2f s = %.0f Hz (asked %.0f Hz); %lu of %lu module replies lost (%.2f%%)\n",
         stream.deliveries, elapsed, (double)stream.deliveries / elapsed, (double)FEEDBACK_HZ, lost, expected,
         expected > 0 ? 100.0 * (double)lost / (double)expected : 0.0);
  if (stream.roundTrips > 0) {
    printf("Round trip (request to reply): mean %.0f us, worst %.0f us\n",
           stream.roundTripSumUs / (double)stream.roundTrips, stream.roundTripMaxUs);
  }
  if (stream.deliveries == 0) {
    failed = 1;
  }

  /* `|=` still makes the call when an earlier step has failed. */
  failed |= acknowledgedCommands(group, modules, 20);

  /* Stop the log and read it back from the handle the stop hands out. */
  if (logPath != NULL) {
    failed |= readLogBack(group, modules, stream.deliveries);
    kemoStringRelease(logPath);
  }
  kemoGroupRelease(group);
  kemoLookupRelease(lookup);
  printf(failed ? "Network demo: some steps failed\n" : "Network demo: done\n");
  return failed;
}
