#pragma once
// The module records and group containers the gains and safety files read
// from and write to, under the names this folder uses.

#include "messages/command.h"
#include "messages/group_message.h"
#include "messages/info.h"
#include "messages/presence_bits.h"
#include "messages/record_defaults.h"

namespace kemo::gains {

using Command = kemo::messages::Command;
using Info = kemo::messages::Info;
template <class T>
using GroupMessage = kemo::messages::GroupMessage<T>;

using kemo::messages::isPresent;
using kemo::messages::kUnsetFloat;
using kemo::messages::presentValue;
using kemo::messages::storeOrClear;

}  // namespace kemo::gains
