#pragma once
// The module records and group containers the gains and safety files read
// from and write to, under the names this folder uses.

#include "messages/command.h"
#include "messages/group_message.h"
#include "messages/info.h"
#include "messages/presence_bits.h"

namespace kemo::gains {

using Command = kemo_internal::Command;
using Info = kemo_internal::Info;
template <class T>
using GroupMessage = kemo_internal::GroupMessage<T>;

using kemo_internal::isPresent;
using kemo_internal::markAbsent;
using kemo_internal::markPresent;

}  // namespace kemo::gains
