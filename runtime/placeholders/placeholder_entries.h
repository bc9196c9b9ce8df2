#pragma once
// The placeholder entries of the runtime component: one __kemo_<Name> entry
// per row of placeholder_entries.inc. The Windows and macOS builds export
// them; the Linux build keeps them internal. None of them is called by the
// library itself.

#include <cstdint>

#include "runtime/entry_points.h"
#include "runtime/placeholders/native_enums.h"
#include "runtime/placeholders/placeholder_handles.h"

namespace kemo::runtime::placeholders {

extern "C" {
#define KEMO_PLACEHOLDER(area, Name, kind, Result, Parameters, examined, failure) \
  KEMO_RUNTIME_ENTRY Result __kemo_##Name Parameters;
#include "runtime/placeholders/placeholder_entries.inc"
#undef KEMO_PLACEHOLDER
}  // extern "C"

}  // namespace kemo::runtime::placeholders
