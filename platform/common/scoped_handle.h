#pragma once
// An owned system handle (a file descriptor, a Windows HANDLE) that is
// closed when the scope ends. Internal to the platform layer.

namespace kemo::platform {

// Traits name the handle type, its "no handle" value and how to close it:
//   struct Traits { using Handle = ...; static Handle invalid(); static void close(Handle); };
template <class Traits>
class ScopedHandle {
 public:
  using Handle = typename Traits::Handle;

  explicit ScopedHandle(Handle handle) : handle_(handle) {}
  ~ScopedHandle() {
    if (handle_ != Traits::invalid()) {
      Traits::close(handle_);
    }
  }
  ScopedHandle(const ScopedHandle&) = delete;
  ScopedHandle& operator=(const ScopedHandle&) = delete;

  Handle get() const { return handle_; }
  // Hands the handle over: the scope no longer closes it.
  Handle release() {
    const Handle handle = handle_;
    handle_ = Traits::invalid();
    return handle;
  }

 private:
  Handle handle_;
};

}  // namespace kemo::platform
