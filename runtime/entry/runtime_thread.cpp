#include "runtime/entry/runtime_thread.h"

#include <atomic>
#include <new>

#include "platform/thread_local_object.h"

struct RuntimeInstance_ {
  std::atomic<int> attachedThreads{0};
};

// One thread's attachment to a runtime; the public header hands it out as
// KemoRuntimeThreadPtr.
struct KemoRuntimeThread_ {
  RuntimeInstance runtime;
  // Next attachment of the same thread (to another runtime).
  KemoRuntimeThread_* next;
};

namespace kemo::runtime::entry {
namespace {

std::atomic<int> gRuntimeCreations{0};

// The calling thread's attachments, one per runtime. Nothing to destroy, and
// made before any per-thread object whose destructor detaches (that object's
// constructor attaches), so it is still there while those run at thread exit.
struct ThreadAttachments {
  KemoRuntimeThread_* first = nullptr;
};

// Null only when the list cannot be made (no memory): then the thread has no
// attachments and gets none.
KemoRuntimeThread_** attachmentList() noexcept {
  try {
    return &platform::threadLocalObject<ThreadAttachments>().first;
  } catch (...) {
    return nullptr;
  }
}

KemoRuntimeThread_* firstAttachment() noexcept {
  KemoRuntimeThread_** list = attachmentList();
  return list != nullptr ? *list : nullptr;
}

KemoRuntimeThread_* findAttachmentTo(RuntimeInstance runtime) noexcept {
  for (KemoRuntimeThread_* a = firstAttachment(); a != nullptr; a = a->next) {
    if (a->runtime == runtime) {
      return a;
    }
  }
  return nullptr;
}

int attachCallingThread(RuntimeInstance runtime, RuntimeThreadHandle* thread) noexcept {
  if (KemoRuntimeThread_* existing = findAttachmentTo(runtime)) {
    *thread = existing;
    return kRuntimeSuccess;
  }
  KemoRuntimeThread_** list = attachmentList();
  if (list == nullptr) {
    return kRuntimeOutOfMemory;
  }
  auto* attachment = new (std::nothrow) KemoRuntimeThread_{runtime, *list};
  if (attachment == nullptr) {
    return kRuntimeOutOfMemory;
  }
  *list = attachment;
  runtime->attachedThreads.fetch_add(1, std::memory_order_relaxed);
  *thread = attachment;
  return kRuntimeSuccess;
}

}  // namespace

int createRuntime(const RuntimeCreateParams* params, RuntimeInstance* runtime, RuntimeThreadHandle* thread) noexcept {
  if (params == nullptr || runtime == nullptr || thread == nullptr) {
    return kRuntimeNullArgument;
  }
  if (params->version != 0) {
    return kRuntimeUnsupportedParams;
  }
  auto* created = new (std::nothrow) RuntimeInstance_;
  if (created == nullptr) {
    return kRuntimeOutOfMemory;
  }
  gRuntimeCreations.fetch_add(1, std::memory_order_relaxed);
  // A runtime lives until the process ends; its threads may outlive any
  // static destructor, so it is never freed.
  *runtime = created;
  return attachCallingThread(created, thread);
}

int attachThread(RuntimeInstance runtime, RuntimeThreadHandle* thread) noexcept {
  if (runtime == nullptr || thread == nullptr) {
    return kRuntimeNullArgument;
  }
  return attachCallingThread(runtime, thread);
}

int detachThread(RuntimeThreadHandle thread) noexcept {
  KemoRuntimeThread_** list = attachmentList();
  for (KemoRuntimeThread_** link = list; link != nullptr && *link != nullptr; link = &(*link)->next) {
    if (*link == thread) {
      *link = thread->next;
      thread->runtime->attachedThreads.fetch_sub(1, std::memory_order_relaxed);
      delete thread;
      return kRuntimeSuccess;
    }
  }
  return thread == nullptr ? kRuntimeNullArgument : kRuntimeNotAttached;
}

bool isCallingThreadAttachment(RuntimeThreadHandle thread) noexcept {
  if (thread == nullptr) {
    return false;
  }
  for (KemoRuntimeThread_* a = firstAttachment(); a != nullptr; a = a->next) {
    if (a == thread) {
      return true;
    }
  }
  return false;
}

RuntimeInstance runtimeOfThread(RuntimeThreadHandle thread) noexcept {
  return isCallingThreadAttachment(thread) ? thread->runtime : nullptr;
}

int attachedThreadCount(RuntimeInstance runtime) noexcept {
  return runtime == nullptr ? 0 : runtime->attachedThreads.load(std::memory_order_relaxed);
}

int runtimeCreationCount() noexcept {
  return gRuntimeCreations.load(std::memory_order_relaxed);
}

}  // namespace kemo::runtime::entry
