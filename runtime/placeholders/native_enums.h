#pragma once
// The runtime's mirror of the C enumerations that its entry points take and
// return. A C value arrives as its 32-bit number; the value minus the
// enumeration's smallest value indexes a table of constants, and a value
// outside the table gives no constant (not an error). The mirror knows only
// the values listed here: later actuator series, link and bracket types that
// the C interface accepts have no constant in it.

#include <cstddef>
#include <cstdint>
#include <optional>

namespace kemo::runtime::placeholders {

enum class NativeStatusCode { Success, InvalidArgument, BufferTooSmall, ValueNotSet, Failure, ArgumentOutOfRange };
enum class NativeMatrixOrdering { RowMajor, ColumnMajor };
enum class NativeActuatorType { QD_1, QD_2, QD_3, QF_1, QF_2, QF_3, LM_1, LM_2, LM_3 };
enum class NativeBracketType {
  QDLightLeft,
  QDLightRight,
  QDHeavyLeftInside,
  QDHeavyLeftOutside,
  QDHeavyRightInside,
  QDHeavyRightOutside,
  LMLightLeft,
  LMLightRight,
  LMHeavyLeftInside,
  LMHeavyLeftOutside,
  LMHeavyRightInside,
  LMHeavyRightOutside,
};
enum class NativeEndEffectorType { Custom, QDParallel, LMParallel };
enum class NativeJointType { RotationX, RotationY, RotationZ, TranslationX, TranslationY, TranslationZ };
enum class NativeLinkType { QD, LM };
enum class NativeLinkInputType { RightAngle, Inline };
enum class NativeLinkOutputType { RightAngle, Inline };

// How each C enumeration crosses an entry point: its 32-bit value, typed so
// that an entry's parameter list says which enumeration it carries. Every
// 32-bit value is a valid value of these types.
enum CStatusCode : int32_t {};
enum CMatrixOrdering : int32_t {};
enum CActuatorType : int32_t {};
enum CBracketType : int32_t {};
enum CEndEffectorType : int32_t {};
enum CJointType : int32_t {};
enum CLinkType : int32_t {};
enum CLinkInputType : int32_t {};
enum CLinkOutputType : int32_t {};

// One mirrored enumeration: its C value type, its constants in C value
// order, and its smallest C value.
template <class C>
struct EnumMirror;

#define KEMO_NATIVE_ENUM_MIRROR(CType, NativeType, Smallest, ...)          \
  template <>                                                              \
  struct EnumMirror<CType> {                                               \
    using Native = NativeType;                                             \
    static constexpr int32_t kSmallest = Smallest;                         \
    static constexpr NativeType kConstants[] = {__VA_ARGS__};              \
  };

KEMO_NATIVE_ENUM_MIRROR(CStatusCode, NativeStatusCode, 0, NativeStatusCode::Success, NativeStatusCode::InvalidArgument,
                        NativeStatusCode::BufferTooSmall, NativeStatusCode::ValueNotSet, NativeStatusCode::Failure,
                        NativeStatusCode::ArgumentOutOfRange)
KEMO_NATIVE_ENUM_MIRROR(CMatrixOrdering, NativeMatrixOrdering, 0, NativeMatrixOrdering::RowMajor,
                        NativeMatrixOrdering::ColumnMajor)
KEMO_NATIVE_ENUM_MIRROR(CActuatorType, NativeActuatorType, 0, NativeActuatorType::QD_1, NativeActuatorType::QD_2,
                        NativeActuatorType::QD_3, NativeActuatorType::QF_1, NativeActuatorType::QF_2,
                        NativeActuatorType::QF_3, NativeActuatorType::LM_1, NativeActuatorType::LM_2,
                        NativeActuatorType::LM_3)
KEMO_NATIVE_ENUM_MIRROR(CBracketType, NativeBracketType, 0, NativeBracketType::QDLightLeft,
                        NativeBracketType::QDLightRight, NativeBracketType::QDHeavyLeftInside,
                        NativeBracketType::QDHeavyLeftOutside, NativeBracketType::QDHeavyRightInside,
                        NativeBracketType::QDHeavyRightOutside, NativeBracketType::LMLightLeft,
                        NativeBracketType::LMLightRight, NativeBracketType::LMHeavyLeftInside,
                        NativeBracketType::LMHeavyLeftOutside, NativeBracketType::LMHeavyRightInside,
                        NativeBracketType::LMHeavyRightOutside)
KEMO_NATIVE_ENUM_MIRROR(CEndEffectorType, NativeEndEffectorType, 0, NativeEndEffectorType::Custom,
                        NativeEndEffectorType::QDParallel, NativeEndEffectorType::LMParallel)
KEMO_NATIVE_ENUM_MIRROR(CJointType, NativeJointType, 0, NativeJointType::RotationX, NativeJointType::RotationY,
                        NativeJointType::RotationZ, NativeJointType::TranslationX, NativeJointType::TranslationY,
                        NativeJointType::TranslationZ)
KEMO_NATIVE_ENUM_MIRROR(CLinkType, NativeLinkType, 0, NativeLinkType::QD, NativeLinkType::LM)
KEMO_NATIVE_ENUM_MIRROR(CLinkInputType, NativeLinkInputType, 0, NativeLinkInputType::RightAngle,
                        NativeLinkInputType::Inline)
KEMO_NATIVE_ENUM_MIRROR(CLinkOutputType, NativeLinkOutputType, 0, NativeLinkOutputType::RightAngle,
                        NativeLinkOutputType::Inline)

#undef KEMO_NATIVE_ENUM_MIRROR

struct NativeEnums {
  // The constant of C value `value`; none outside the mirrored values.
  template <class C>
  static constexpr std::optional<typename EnumMirror<C>::Native> toNative(C value) noexcept {
    using Mirror = EnumMirror<C>;
    constexpr size_t count = sizeof(Mirror::kConstants) / sizeof(Mirror::kConstants[0]);
    const int64_t index = static_cast<int64_t>(value) - Mirror::kSmallest;
    if (index < 0 || index >= static_cast<int64_t>(count)) {
      return std::nullopt;
    }
    return Mirror::kConstants[index];
  }

  // The C value of a constant: its position in the table plus the smallest value.
  template <class C>
  static constexpr C toC(typename EnumMirror<C>::Native constant) noexcept {
    using Mirror = EnumMirror<C>;
    for (size_t i = 0; i < sizeof(Mirror::kConstants) / sizeof(Mirror::kConstants[0]); ++i) {
      if (Mirror::kConstants[i] == constant) {
        return static_cast<C>(Mirror::kSmallest + static_cast<int32_t>(i));
      }
    }
    return static_cast<C>(Mirror::kSmallest - 1);  // unreachable for constants of the mirror
  }

  // A status result as the C caller receives it.
  static constexpr CStatusCode toC(NativeStatusCode status) noexcept { return toC<CStatusCode>(status); }
};

}  // namespace kemo::runtime::placeholders
