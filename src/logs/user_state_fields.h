#pragma once
// The nine values of a user-state record, as the writer sets them and the
// reader reads them back: value k + 1 is field k + 1 of the message.

#include <cstddef>

#include "Core.pb.h"

namespace kemo::logs {

struct UserStateField {
  bool (mechabrix::firmware::protos::LocalUserState::*has)() const;
  float (mechabrix::firmware::protos::LocalUserState::*get)() const;
  void (mechabrix::firmware::protos::LocalUserState::*set)(float);
};

#define KEMO_USER_STATE_FIELD(n)                                                        \
  UserStateField {                                                                      \
    &mechabrix::firmware::protos::LocalUserState::has_field_##n,                        \
        &mechabrix::firmware::protos::LocalUserState::field_##n,                        \
        &mechabrix::firmware::protos::LocalUserState::set_field_##n                     \
  }
inline const UserStateField kUserStateFields[9] = {
    KEMO_USER_STATE_FIELD(1), KEMO_USER_STATE_FIELD(2), KEMO_USER_STATE_FIELD(3),
    KEMO_USER_STATE_FIELD(4), KEMO_USER_STATE_FIELD(5), KEMO_USER_STATE_FIELD(6),
    KEMO_USER_STATE_FIELD(7), KEMO_USER_STATE_FIELD(8), KEMO_USER_STATE_FIELD(9),
};
#undef KEMO_USER_STATE_FIELD

}  // namespace kemo::logs
