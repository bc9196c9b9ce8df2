/*
 * Copies text out to a C caller, who may ask for the size first and fetch the bytes in a second
 * call.
 */
#include "util/copy_string_out.h"

#include <cstring>

namespace kemo::util {

KemoStatusCode copyStringOut(char* buffer, size_t* length, std::string_view text) {
  if (length == nullptr) {
    return KemoStatusInvalidArgument;
  }
  // Kept before the overwrite below, because the capacity check needs the caller's value.
  const size_t old = *length;
  const size_t required = text.size() + 1;
  *length = required;
  if (buffer == nullptr) {
    return KemoStatusSuccess;
  }
  if (old < required) {
    return KemoStatusBufferTooSmall;
  }
  buffer[text.size()] = '\0';
  if (!text.empty()) {
    std::memcpy(buffer, text.data(), text.size());
  }
  return KemoStatusSuccess;
}

}  // namespace kemo::util
