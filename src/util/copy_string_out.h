#pragma once

#include <cstddef>
#include <string_view>

#include "kemo.h"

namespace kemo::util {

// The one rule for handing text out through a caller's buffer:
//  1. a null length pointer answers InvalidArgument and touches nothing;
//  2. *length always ends up holding the text's size plus one;
//  3. a null buffer is a size query and answers Success;
//  4. a buffer shorter than size + 1 (by the caller's old *length) answers
//     BufferTooSmall and is left untouched;
//  5. otherwise the bytes (embedded NULs included) and a terminating NUL are
//     copied; bytes past the NUL are not touched.
KemoStatusCode copyStringOut(char* buffer, size_t* length, std::string_view text);

}  // namespace kemo::util
