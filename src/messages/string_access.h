#pragma once

// Single-record text accessors: the strings of commands and info and the IO
// labels of both. Getters check their indices, answer a null length pointer
// with a presence test, then hand the text out by the library's buffer rule.

#include <cstddef>
#include <cstdint>

#include "kemo.h"
#include "messages/command.h"
#include "messages/info.h"

namespace kemo::messages {

KemoStatusCode getString(const Command& command, int32_t field, char* buffer, size_t* length);
KemoStatusCode getString(const Info& info, int32_t field, char* buffer, size_t* length);
// Both buffer and length given: the string becomes those bytes and is present.
// Otherwise it is emptied and absent. An index out of range changes nothing.
void setString(Command& command, int32_t field, const char* buffer, const size_t* length);

KemoStatusCode getIoLabel(const IoLabelMap& labels, int32_t bank, size_t pin, char* buffer, size_t* length);
// Stores (buffer and length given) or removes the label; pin outside 1-8 gives
// ArgumentOutOfRange, a bank outside 0-5 is accepted and ignored.
KemoStatusCode setIoLabel(IoLabelMap& labels, int32_t bank, size_t pin, const char* buffer, const size_t* length);

}  // namespace kemo::messages
