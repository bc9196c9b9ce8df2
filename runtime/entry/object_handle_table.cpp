#include "runtime/entry/object_handle_table.h"

#include <limits>

#include "runtime/entry/reported_errors.h"

namespace kemo::runtime::entry {
namespace {

int64_t blockSlots(int block) {
  return ObjectHandleTable::kFirstBlockSlots << block;
}

// First slot index of `block`: 1024 * (2^block - 1).
int64_t blockStart(int block) {
  return ObjectHandleTable::kFirstBlockSlots * ((int64_t{1} << block) - 1);
}

}  // namespace

ObjectHandleTable::ObjectHandleTable(int maxBlocks)
    : maxBlocks_(maxBlocks < 1 ? 1 : (maxBlocks > kMaxBlocks ? kMaxBlocks : maxBlocks)) {
  // The first block exists from the start.
  grow();
}

bool ObjectHandleTable::grow() {
  if (blockCount_ >= maxBlocks_) {
    return false;
  }
  blocks_[blockCount_] = std::make_unique<Slot[]>(static_cast<size_t>(blockSlots(blockCount_)));
  capacity_ += blockSlots(blockCount_);
  ++blockCount_;
  return true;
}

ObjectHandleTable::SlotPosition ObjectHandleTable::locate(RuntimeObjectHandle handle) const {
  if (handle < 1) {
    throw RuntimeError("Invalid handle");
  }
  const int64_t index = handle - 1;
  if (index > std::numeric_limits<int32_t>::max()) {
    throw RuntimeError("integer overflow");
  }
  if (index >= capacity_) {
    throw RuntimeError("Invalid handle");
  }
  // Block b holds indices [1024 * (2^b - 1), 1024 * (2^(b+1) - 1)).
  const auto quotient = static_cast<uint64_t>(index / kFirstBlockSlots + 1);
  int block = 0;
  while ((quotient >> (block + 1)) != 0) {
    ++block;
  }
  return {block, index - blockStart(block)};
}

RuntimeObjectHandle ObjectHandleTable::create(std::shared_ptr<RuntimeObject> object) {
  std::lock_guard<std::mutex> lock(mutex_);
  int64_t index;
  if (nextUnused_ < capacity_) {
    index = nextUnused_++;
  } else if (!freed_.empty()) {
    index = freed_.front();
    freed_.pop_front();
  } else if (grow()) {
    index = nextUnused_++;
  } else {
    throw RuntimeError("Handle space exhausted");
  }
  const SlotPosition position = locate(index + 1);
  blocks_[position.block][position.offset] = std::move(object);
  return index + 1;
}

std::shared_ptr<RuntimeObject> ObjectHandleTable::lookup(RuntimeObjectHandle handle) const {
  if (handle == 0) {
    return nullptr;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  const SlotPosition position = locate(handle);
  return blocks_[position.block][position.offset];
}

void ObjectHandleTable::free(RuntimeObjectHandle handle) {
  std::shared_ptr<RuntimeObject> released;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const SlotPosition position = locate(handle);
    Slot& slot = blocks_[position.block][position.offset];
    if (!slot) {
      return;  // already free: the number is queued once only
    }
    released = std::move(slot);
    freed_.push_back(handle - 1);
  }
  // The table's reference goes here, outside the lock: an object's destructor
  // may itself release handles.
}

int64_t ObjectHandleTable::capacity() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return capacity_;
}

ObjectHandleTable& objectHandleTable(HandleKind kind) {
  // Entries may run on threads that outlive static destructors, so the
  // tables are never destroyed.
  static auto* tables = [] {
    auto* made = new std::array<std::unique_ptr<ObjectHandleTable>, static_cast<size_t>(HandleKind::Count)>;
    for (auto& table : *made) {
      table = std::make_unique<ObjectHandleTable>();
    }
    return made;
  }();
  return *(*tables)[static_cast<size_t>(kind)];
}

void releaseObjectHandle(ObjectHandleTable& table, RuntimeObjectHandle handle) noexcept {
  if (handle == 0) {
    return;
  }
  try {
    if (std::shared_ptr<RuntimeObject> object = table.lookup(handle)) {
      object->close();
    }
  } catch (...) {
    // A release never fails: the slot is freed below all the same. An
    // exhausted stack or exhausted memory is the exception: swallowing it
    // would hide a process that can no longer work.
    if (isFatalError(std::current_exception())) {
      terminateOnEscapedError(std::current_exception());
    }
  }
  try {
    table.free(handle);
  } catch (...) {
    // Outside the table: nothing to free.
  }
}

}  // namespace kemo::runtime::entry
