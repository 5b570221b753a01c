// Byte arrays as component interfaces pass them: bounds as the platform reports them, data
// reached only under a lock that keeps the array alive, and VARIANTs that own their array.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/com/SafeArray.h"
#include "platform/com/Variant.h"

namespace platform {
namespace {

TEST(SafeArray, BoundsAndLockedAccess) {
  SAFEARRAY* array = SafeArrayCreateVector(VT_UI1, 0, 5);
  ASSERT_NE(array, nullptr);
  int32_t lower = -1, upper = -1;
  EXPECT_EQ(SafeArrayGetLBound(array, 1, &lower), S_OK);
  EXPECT_EQ(SafeArrayGetUBound(array, 1, &upper), S_OK);
  EXPECT_EQ(lower, 0);
  EXPECT_EQ(upper, 4);
  EXPECT_EQ(SafeArrayGetUBound(array, 2, &upper), DISP_E_BADINDEX);

  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(array, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, "\0\0\0\0\0", 5), 0);  // zero-filled
  std::memcpy(data, "bytes", 5);
  // Locked while accessed: it cannot go away under the reader.
  EXPECT_EQ(SafeArrayDestroy(array), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(SafeArrayUnaccessData(array), S_OK);
  EXPECT_EQ(SafeArrayUnaccessData(array), E_UNEXPECTED);

  SAFEARRAY* copy = nullptr;
  ASSERT_EQ(SafeArrayCopy(array, &copy), S_OK);
  EXPECT_EQ(SafeArrayDestroy(array), S_OK);
  ASSERT_EQ(SafeArrayAccessData(copy, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, "bytes", 5), 0);
  SafeArrayUnaccessData(copy);
  EXPECT_EQ(SafeArrayDestroy(copy), S_OK);

  // An empty array's upper bound lies below its lower bound.
  SAFEARRAY* empty = SafeArrayCreateVector(VT_UI1, 1, 0);
  ASSERT_NE(empty, nullptr);
  SafeArrayGetLBound(empty, 1, &lower);
  SafeArrayGetUBound(empty, 1, &upper);
  EXPECT_EQ(upper - lower + 1, 0);
  EXPECT_EQ(SafeArrayDestroy(empty), S_OK);

  EXPECT_EQ(SafeArrayCreateVector(VT_I4, 0, 5), nullptr);
  const SAFEARRAYBOUND two[2] = {{2, 0}, {2, 0}};
  EXPECT_EQ(SafeArrayCreate(VT_UI1, 2, two), nullptr);
  EXPECT_EQ(SafeArrayDestroy(nullptr), S_OK);
}

TEST(SafeArray, VariantsOwnTheirArray) {
  Variant original;
  original.Get()->vt = VT_BYTE_ARRAY;
  original.Get()->parray = SafeArrayCreateVector(VT_UI1, 0, 3);
  void* data = nullptr;
  ASSERT_EQ(SafeArrayAccessData(original.Get()->parray, &data), S_OK);
  std::memcpy(data, "abc", 3);
  // A value whose array is being read is not cleared.
  VARIANT borrowed = *original.Get();
  EXPECT_EQ(VariantClear(&borrowed), DISP_E_ARRAYISLOCKED);
  EXPECT_EQ(borrowed.vt, VT_BYTE_ARRAY);
  SafeArrayUnaccessData(original.Get()->parray);

  const Variant copy(original);  // a new array, so each value frees its own
  ASSERT_EQ(copy.Type(), VT_BYTE_ARRAY);
  ASSERT_NE(copy.Get()->parray, original.Get()->parray);
  ASSERT_EQ(SafeArrayAccessData(copy.Get()->parray, &data), S_OK);
  EXPECT_EQ(std::memcmp(data, "abc", 3), 0);
  SafeArrayUnaccessData(copy.Get()->parray);
  EXPECT_EQ(VariantClear(original.Get()), S_OK);
  EXPECT_EQ(original.Type(), VT_EMPTY);
}

}  // namespace
}  // namespace platform
