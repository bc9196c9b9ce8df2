#include "platform/stack_trace.h"

#include <cstddef>
#include <memory>

#include "platform/common/stack_walk.h"
#include "platform/compiler.h"

namespace kemo::platform {

std::vector<std::string> captureStackTrace(int skip, int maxFrames) noexcept {
  std::vector<std::string> frames;
  if (maxFrames <= 0 || skip < 0) {
    return frames;
  }
  try {
    // The caller's frame is the one whose return address this function
    // returns to: found so, the list starts right even where a sanitizer's
    // interceptor adds a frame to the walk. Otherwise it is the third, after
    // walkStack's own and this function's.
    void* const caller = KEMO_RETURN_ADDRESS();
    constexpr int kLeading = 2;
    constexpr int kSlack = 4;
    const int wanted = kLeading + kSlack + skip + maxFrames;
    std::unique_ptr<void*[]> addresses(new void*[static_cast<std::size_t>(wanted)]);
    const int count = walkStack(addresses.get(), wanted);
    int first = kLeading;
    for (int i = 0; i < count; ++i) {
      if (addresses[static_cast<std::size_t>(i)] == caller) {
        first = i;
        break;
      }
    }
    first += skip;
    const int end = count - first > maxFrames ? first + maxFrames : count;
    for (int i = first; i < end; ++i) {
      frames.push_back(describeFrame(addresses[static_cast<std::size_t>(i)]));
    }
  } catch (...) {
    // A report without frames is still a report.
  }
  return frames;
}

}  // namespace kemo::platform
