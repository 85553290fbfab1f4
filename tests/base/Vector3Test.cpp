// Vector and matrix arithmetic, down to the roundings that the mesh's normals depend on.

#include <gtest/gtest.h>

#include "base/Matrix4.h"
#include "base/Vector3.h"

namespace {

void ExpectVector(const Vector3& actual, double x, double y, double z) {
  EXPECT_EQ(actual.x, x);
  EXPECT_EQ(actual.y, y);
  EXPECT_EQ(actual.z, z);
}

TEST(Vector3Test, CrossFollowsTheRightHandRule) {
  ExpectVector(Vector3(1, 0, 0).Cross(Vector3(0, 1, 0)), 0, 0, 1);
  ExpectVector(Vector3(0, 1, 0).Cross(Vector3(1, 0, 0)), 0, 0, -1);
  ExpectVector(Vector3(0, 0, 1).Cross(Vector3(1, 0, 0)), 0, 1, 0);
  ExpectVector(Vector3(2, 3, 4).Cross(Vector3(5, 6, 7)), -3, 6, -3);
}

TEST(Vector3Test, DotSumsXThenZThenY) {
  // x + z cancel first and y survives; summed x, y, z the 1 would be lost against 1e16.
  EXPECT_EQ(Vector3(1, 1, 1).Dot(Vector3(1e16, 1, -1e16)), 1.0);
}

TEST(Vector3Test, AddSubtractAndSet) {
  Vector3 v(1, 2, 3);
  v.Add(Vector3(10, 20, 30));
  ExpectVector(v, 11, 22, 33);
  ExpectVector(v.Subtract(Vector3(1, 2, 3)), 10, 20, 30);
  v.Set(-1, -2, -3);
  ExpectVector(v, -1, -2, -3);
}

TEST(Vector3Test, LengthIsRoundedToSinglePrecision) {
  EXPECT_EQ(Vector3(3, 0, 4).Length(), 5.0f);
  // sqrt(3) in float, not in double.
  EXPECT_EQ(Vector3(1, 1, 1).Length(), 1.7320507764816284f);
  EXPECT_NE(static_cast<double>(Vector3(1, 1, 1).Length()), 1.7320508075688772);
}

TEST(Vector3Test, NormalizeMultipliesByTheReciprocal) {
  Vector3 v(3, 0, 4);
  v.Normalize();
  // 3 * 0.2 in double, not 3 / 5.
  ExpectVector(v, 0.6000000000000001, 0, 0.8);

  Vector3 diagonal(1, 1, 1);
  diagonal.Normalize();
  // 1 / float sqrt(3); the all-double value would be 0.5773502691896258.
  ExpectVector(diagonal, 0.5773502795520422, 0.5773502795520422, 0.5773502795520422);
}

TEST(Vector3Test, EqualsIsExactAndSignlessAtZero) {
  EXPECT_TRUE(Vector3(0, 0, 1).Equals(Vector3(-0.0, 0, 1)));
  EXPECT_FALSE(Vector3(0, 0, 1).Equals(Vector3(0, 0, 1.0000000000000002)));
  EXPECT_FALSE(Vector3(0, 0, 1).Equals(Vector3(0, 1, 1)));
  EXPECT_FALSE(Vector3(1, 0, 0).Equals(Vector3(0, 0, 0)));
}

TEST(Matrix4Test, NewMatrixIsTheIdentity) {
  const Matrix4 matrix;
  for (int i = 0; i < 16; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(matrix.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
  }
}

TEST(Matrix4Test, ZRotationSwapsSineAndCosine) {
  Matrix4 matrix;
  matrix.m[12] = 7.0f;  // not one of the four rotation elements: must survive
  matrix.SetZRotation(0.0f);
  EXPECT_EQ(matrix.m[0], 0.0f);
  EXPECT_EQ(matrix.m[1], 1.0f);
  EXPECT_EQ(matrix.m[4], -1.0f);
  EXPECT_EQ(matrix.m[5], 0.0f);
  EXPECT_EQ(matrix.m[10], 1.0f);
  EXPECT_EQ(matrix.m[12], 7.0f);
  matrix.m[12] = 0.0f;
  // The rotation by pi/2 - 0: x turns into y, y into -x.
  ExpectVector(matrix.TransformPoint(1, 0, 0), 0, 1, 0);
  ExpectVector(Vector3(0, 1, 0).Transform(matrix), -1, 0, 0);

  matrix.SetIdentity();
  for (int i = 0; i < 16; ++i) EXPECT_EQ(matrix.m[i], (i % 5 == 0) ? 1.0f : 0.0f);
}

TEST(Matrix4Test, TransformPointAddsTheTranslation) {
  Matrix4 matrix;
  matrix.m[12] = 10.0f;
  matrix.m[13] = 20.0f;
  matrix.m[14] = 30.0f;
  ExpectVector(matrix.TransformPoint(1, 2, 3), 11, 22, 33);
  // The float element is widened, the point is not narrowed: 0.1f times a double third.
  matrix.SetIdentity();
  matrix.m[0] = 0.1f;
  EXPECT_EQ(matrix.TransformPoint(1.0 / 3.0, 0, 0).x, 0.100000001490116119384765625 * (1.0 / 3.0));
}

}  // namespace
