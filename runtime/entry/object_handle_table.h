#pragma once
// Object handles of the runtime component: numbers, not pointers. Each kind
// of object has its own table, so handles of different kinds are numbered
// independently. A slot holds shared ownership of its object, so a release in
// one thread never frees an object that an entry in another thread resolved.

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "runtime/entry/runtime_error.h"
#include "runtime/entry_points.h"

namespace kemo::runtime::entry {

// Base of every object stored behind a handle.
class RuntimeObject {
 public:
  virtual ~RuntimeObject() = default;
  // The class name used in type errors.
  virtual const char* className() const noexcept = 0;
  // Runs when the handle is released; most objects have nothing to close.
  virtual void close() {}
};

class ObjectHandleTable {
 public:
  // Slots come in blocks: 1024 slots, then twice as many as the block before.
  static constexpr int64_t kFirstBlockSlots = 1024;
  // 21 blocks hold 1024 * (2^21 - 1) slots, the most that 32-bit slot
  // indices can address.
  static constexpr int kMaxBlocks = 21;

  // `maxBlocks` below kMaxBlocks limits growth (tests exhaust a small table).
  explicit ObjectHandleTable(int maxBlocks = kMaxBlocks);
  ObjectHandleTable(const ObjectHandleTable&) = delete;
  ObjectHandleTable& operator=(const ObjectHandleTable&) = delete;

  // Stores `object` in a free slot and returns its handle. Raises "Handle
  // space exhausted" when every slot is taken and the table cannot grow.
  RuntimeObjectHandle create(std::shared_ptr<RuntimeObject> object);

  // The object behind `handle`: null for 0 and for a free slot. Raises
  // "Invalid handle" for a negative handle or one beyond every allocated
  // block, and "integer overflow" for one past 32-bit slot indices.
  std::shared_ptr<RuntimeObject> lookup(RuntimeObjectHandle handle) const;

  // Clears the slot of `handle`, making the number free again. Raises like
  // lookup() for a handle outside the table (0 included).
  void free(RuntimeObjectHandle handle);

  // Number of slots in the allocated blocks.
  int64_t capacity() const;

 private:
  using Slot = std::shared_ptr<RuntimeObject>;

  struct SlotPosition {
    int block;
    int64_t offset;
  };

  // Where `handle` lives; raises for handles outside the table. Needs mutex_.
  SlotPosition locate(RuntimeObjectHandle handle) const;
  bool grow();  // needs mutex_

  const int maxBlocks_;
  mutable std::mutex mutex_;
  std::array<std::unique_ptr<Slot[]>, kMaxBlocks> blocks_;
  int blockCount_ = 0;
  int64_t capacity_ = 0;
  // Slots never used yet are handed out first, then freed slots in the order
  // they were freed, so a released number is reused as late as possible.
  int64_t nextUnused_ = 0;
  std::deque<int64_t> freed_;
};

// The kinds of objects handed out by runtime entry points; one table each.
enum class HandleKind {
  Solver,
  Trajectory,
  TrajectorySolver,
  Command,
  Group,
  GroupCommand,
  GroupFeedback,
  GroupInfo,
  InverseKinematics,
  LogFile,
  Lookup,
  LookupEntryList,
  RobotModel,
  RobotModelElement,
  String,
  Count,
};

// The process-wide table of `kind`; made on first use, never destroyed.
ObjectHandleTable& objectHandleTable(HandleKind kind);

// The object of class T behind `handle`. Raises an error without message for
// handle 0 or a free slot, the errors of lookup() for handles outside the
// table, and a type error naming both classes for an object of another class.
// T names its class in `static constexpr const char* kClassName`.
template <class T>
std::shared_ptr<T> resolveAs(const ObjectHandleTable& table, RuntimeObjectHandle handle) {
  std::shared_ptr<RuntimeObject> object = table.lookup(handle);
  if (!object) {
    throw RuntimeError();
  }
  std::shared_ptr<T> typed = std::dynamic_pointer_cast<T>(object);
  if (!typed) {
    throw RuntimeError(std::string("class ") + object->className() + " cannot be cast to class " + T::kClassName);
  }
  return typed;
}

// The release procedure shared by every release entry: 0 does nothing;
// otherwise the object is closed when there is one and its slot is freed.
// Errors while resolving or closing are swallowed and the slot is freed all
// the same; a handle outside the table does nothing. Never throws; an
// exhausted stack or exhausted memory while closing ends the process
// (terminateOnEscapedError).
void releaseObjectHandle(ObjectHandleTable& table, RuntimeObjectHandle handle) noexcept;

}  // namespace kemo::runtime::entry
