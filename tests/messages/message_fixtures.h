/*
 * Gives a test a container of fresh command, feedback or info records and ties its release to the
 * life of the test object. The constructor creates the container, then walks its modules and
 * stores each record handle and its filled reference at the same index, so records[i] and refs[i]
 * describe one module. Both lists point into the container and are valid just as long as `handle`
 * holds it.
 */
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>
#include <vector>

#include "kemo.h"

namespace kemo_test {

// A group container of `count` fresh records plus the reference array the
// quv* accessors take, released at the end of the test.
template <class Handle, class Record>
struct ReferencedGroup {
  using Create = Handle (*)(size_t);
  using Release = void (*)(Handle);
  using Module = Record (*)(Handle, size_t);
  using Reference = void (*)(Record, KemoMessageReference*);

  ReferencedGroup(size_t count, Create create, Release release, Module module, Reference reference)
      : handle(create(count), release) {
    for (size_t i = 0; i < count; ++i) {
      records.push_back(module(handle.get(), i));
      KemoMessageReference ref;
      reference(records.back(), &ref);
      refs.push_back(ref);
    }
  }
  uint32_t count() const { return static_cast<uint32_t>(refs.size()); }

  // The deleter takes the handle itself, so the pointee type is derived from Handle; unique_ptr
  // skips the call for a null handle.
  std::unique_ptr<std::remove_pointer_t<Handle>, Release> handle;
  std::vector<Record> records;
  std::vector<KemoMessageReference> refs;
};

struct CommandGroup : ReferencedGroup<KemoGroupCommandPtr, KemoCommandPtr> {
  explicit CommandGroup(size_t count)
      : ReferencedGroup(count, kemoGroupCommandCreate, kemoGroupCommandRelease, kemoGroupCommandGetModuleCommand,
                        kemoCommandGetReference) {}
};

struct FeedbackGroup : ReferencedGroup<KemoGroupFeedbackPtr, KemoFeedbackPtr> {
  explicit FeedbackGroup(size_t count)
      : ReferencedGroup(count, kemoGroupFeedbackCreate, kemoGroupFeedbackRelease,
                        kemoGroupFeedbackGetModuleFeedback, kemoFeedbackGetReference) {}
};

struct InfoGroup : ReferencedGroup<KemoGroupInfoPtr, KemoInfoPtr> {
  explicit InfoGroup(size_t count)
      : ReferencedGroup(count, kemoGroupInfoCreate, kemoGroupInfoRelease, kemoGroupInfoGetModuleInfo,
                        kemoInfoGetReference) {}
};

// Bit 69 is word 69 / 32 = 2, position 69 % 32 = 5. The caller keeps `bit` within the record's
// words.
inline bool bitSet(const KemoMessageReference& ref, uint32_t bit) {
  return ((ref.message_bitfield[bit / 32] >> (bit % 32)) & 1u) != 0;
}

}  // namespace kemo_test
