#pragma once

#include <cstdint>

namespace kemo::conversions {

// The two values a layout upload carries beside the layout (Mobile fields
// 102 and 103), as the caller gave them.
struct LayoutValues {
  int32_t first = 0;
  int32_t second = 0;
};

}  // namespace kemo::conversions
