#include "platform/stack_trace.h"

#include <cstddef>
#include <memory>

#include "platform/common/stack_walk.h"

namespace kemo::platform {

std::vector<std::string> captureStackTrace(int skip, int maxFrames) noexcept {
  std::vector<std::string> frames;
  if (maxFrames <= 0 || skip < 0) {
    return frames;
  }
  try {
    // walkStack's own frame and this function's come first.
    const int leading = 2 + skip;
    const int wanted = leading + maxFrames;
    std::unique_ptr<void*[]> addresses(new void*[static_cast<std::size_t>(wanted)]);
    const int count = walkStack(addresses.get(), wanted);
    for (int i = leading; i < count; ++i) {
      frames.push_back(describeFrame(addresses[static_cast<std::size_t>(i)]));
    }
  } catch (...) {
    // A report without frames is still a report.
  }
  return frames;
}

}  // namespace kemo::platform
