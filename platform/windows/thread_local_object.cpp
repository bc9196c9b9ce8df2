#include "platform/thread_local_object.h"

#include <pthread.h>

#include <atomic>
#include <system_error>
#include <vector>

namespace kemo::platform::thread_objects {
namespace {

struct Entry {
  void* object;
  Destroy destroy;
  size_t slot;
};

// The calling thread's objects: by slot for look-up, and in the order they
// were made, for destruction in reverse.
struct ThreadTable {
  std::vector<void*> bySlot;
  std::vector<Entry> made;
};

std::atomic<size_t> gSlotCount{0};

void destroyTable(void* value) noexcept;

// A winpthreads key, not a Windows fiber-local slot: its destructor runs in
// the same pass as the runtime's own thread-exit clean-up, which runs it
// again when a destructor of ours brings back storage already released.
pthread_key_t tableKey() {
  static const pthread_key_t key = [] {
    pthread_key_t created{};
    if (const int error = pthread_key_create(&created, &destroyTable); error != 0) {
      throw std::system_error(error, std::generic_category(), "per-thread object key");
    }
    return created;
  }();
  return key;
}

void destroyTable(void* value) noexcept {
  auto* table = static_cast<ThreadTable*>(value);
  // winpthreads calls a destructor for a key set back to null, too.
  if (table == nullptr) {
    return;
  }
  const pthread_key_t key = tableKey();  // made already: this table is under it
  // The thread runtime clears the key before calling here; destructors may
  // still reach the thread's other objects, as they may with thread_local.
  (void)pthread_setspecific(key, table);
  while (!table->made.empty()) {
    const Entry last = table->made.back();
    last.destroy(last.object);
    table->bySlot[last.slot] = nullptr;
    table->made.pop_back();
  }
  (void)pthread_setspecific(key, nullptr);
  delete table;
}

}  // namespace

size_t newSlot() noexcept { return gSlotCount.fetch_add(1, std::memory_order_relaxed); }

void* find(size_t slot) {
  const auto* table = static_cast<const ThreadTable*>(pthread_getspecific(tableKey()));
  return table != nullptr && slot < table->bySlot.size() ? table->bySlot[slot] : nullptr;
}

void adopt(size_t slot, void* object, Destroy destroy) {
  const pthread_key_t key = tableKey();
  auto* table = static_cast<ThreadTable*>(pthread_getspecific(key));
  if (table == nullptr) {
    auto created = std::make_unique<ThreadTable>();
    if (const int error = pthread_setspecific(key, created.get()); error != 0) {
      throw std::system_error(error, std::generic_category(), "per-thread object table");
    }
    table = created.release();
  }
  if (table->bySlot.size() <= slot) {
    table->bySlot.resize(slot + 1, nullptr);
  }
  table->made.reserve(table->made.size() + 1);
  // Nothing below throws: the table owns the object from here.
  table->made.push_back(Entry{object, destroy, slot});
  table->bySlot[slot] = object;
}

}  // namespace kemo::platform::thread_objects
