// The runtime's mirror of the C enumerations agrees with the public header
// on every value it knows, and knows nothing beyond them.
#include <gtest/gtest.h>

#include "kemo.h"
#include "runtime/placeholders/native_enums.h"

namespace kemo_test {

using namespace kemo::runtime::placeholders;
namespace {

// Compares the runtime's own enumeration constants with the numbers in the public C header, in
// both directions. For each pair the helper turns the header's number into the C-side type,
// expects toNative to give the matching constant, and expects toC to lead back to the same number.
// Numbers without a counterpart must yield an empty optional rather than some constant, which the
// last test covers with declared but unmirrored values and with arbitrary ones.
template <class C, class Native>
void expectMirrored(int32_t cValue, Native constant, const char* name) {
  const auto converted = NativeEnums::toNative(static_cast<C>(cValue));
  // A fatal failure returns from this helper only: the empty optional is never dereferenced, and
  // the caller goes on with the remaining pairs.
  ASSERT_TRUE(converted.has_value()) << name;
  EXPECT_EQ(*converted, constant) << name;
  // C has to be named because it appears only in the result and cannot be deduced from the
  // constant.
  EXPECT_EQ(NativeEnums::toC<C>(constant), cValue) << name;
}

TEST(NativeEnums, EveryMirroredValueMatchesTheHeader) {
  // The pairs are listed by hand, so a constant added to the mirror is checked only once it gets a
  // line here. The text at the end identifies the pair when a check fails.
  expectMirrored<CMatrixOrdering>(KemoMatrixOrderingRowMajor, NativeMatrixOrdering::RowMajor, "row major");
  expectMirrored<CMatrixOrdering>(KemoMatrixOrderingColumnMajor, NativeMatrixOrdering::ColumnMajor, "column major");
  expectMirrored<CActuatorType>(KemoActuatorTypeQD_1, NativeActuatorType::QD_1, "QD_1");
  expectMirrored<CActuatorType>(KemoActuatorTypeQF_2, NativeActuatorType::QF_2, "QF_2");
  expectMirrored<CActuatorType>(KemoActuatorTypeLM_3, NativeActuatorType::LM_3, "LM_3");
  expectMirrored<CBracketType>(KemoBracketTypeQDLightLeft, NativeBracketType::QDLightLeft, "QDLightLeft");
  expectMirrored<CBracketType>(KemoBracketTypeQDHeavyRightOutside, NativeBracketType::QDHeavyRightOutside,
                               "QDHeavyRightOutside");
  expectMirrored<CBracketType>(KemoBracketTypeLMLightRight, NativeBracketType::LMLightRight, "LMLightRight");
  expectMirrored<CBracketType>(KemoBracketTypeLMHeavyRightOutside, NativeBracketType::LMHeavyRightOutside,
                               "LMHeavyRightOutside");
  expectMirrored<CEndEffectorType>(KemoEndEffectorTypeCustom, NativeEndEffectorType::Custom, "Custom");
  expectMirrored<CEndEffectorType>(KemoEndEffectorTypeLMParallel, NativeEndEffectorType::LMParallel, "LMParallel");
  expectMirrored<CJointType>(KemoJointTypeRotationX, NativeJointType::RotationX, "RotationX");
  expectMirrored<CJointType>(KemoJointTypeTranslationZ, NativeJointType::TranslationZ, "TranslationZ");
  expectMirrored<CLinkType>(KemoLinkTypeQD, NativeLinkType::QD, "link QD");
  expectMirrored<CLinkType>(KemoLinkTypeLM, NativeLinkType::LM, "link LM");
  expectMirrored<CLinkInputType>(KemoLinkInputTypeRightAngle, NativeLinkInputType::RightAngle, "input right angle");
  expectMirrored<CLinkInputType>(KemoLinkInputTypeInline, NativeLinkInputType::Inline, "input inline");
  expectMirrored<CLinkOutputType>(KemoLinkOutputTypeRightAngle, NativeLinkOutputType::RightAngle, "output right angle");
  expectMirrored<CLinkOutputType>(KemoLinkOutputTypeInline, NativeLinkOutputType::Inline, "output inline");
  expectMirrored<CStatusCode>(KemoStatusSuccess, NativeStatusCode::Success, "success");
  expectMirrored<CStatusCode>(KemoStatusFailure, NativeStatusCode::Failure, "failure");
  expectMirrored<CStatusCode>(KemoStatusArgumentOutOfRange, NativeStatusCode::ArgumentOutOfRange, "out of range");
  // The pairs above compare the header with the mirror and would still agree if both were
  // renumbered together; this line pins the number itself.
  EXPECT_EQ(NativeEnums::toC(NativeStatusCode::Failure), 4);
}

TEST(NativeEnums, ValuesOutsideTheMirrorHaveNoConstant) {
  // Later series and types the C interface accepts, and plain nonsense.
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CActuatorType>(KemoActuatorTypePV_1)));
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CBracketType>(KemoBracketTypeLNLightLeft)));
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CMatrixOrdering>(2)));
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CJointType>(-1)));
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CStatusCode>(6)));
  // The extreme values, like the -1 above, would fall far outside any table indexed by the number,
  // so the conversion has to reject them before such an access.
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CLinkType>(INT32_MIN)));
  EXPECT_FALSE(NativeEnums::toNative(static_cast<CEndEffectorType>(INT32_MAX)));
}

}  // namespace
}  // namespace kemo_test
