#include "base/Matrix4.h"

#include <cmath>

void Matrix4::SetIdentity() {
  for (float& element : m) element = 0.0f;
  m[0] = 1.0f;
  m[5] = 1.0f;
  m[10] = 1.0f;
  m[15] = 1.0f;
}

void Matrix4::SetZRotation(float radians) {
  // Taken in double from the float angle, each stored rounded to float. Sine and cosine trade
  // places against a plain rotation on purpose: the camera turns by (pi/2 - a).
  const double angle = static_cast<double>(radians);
  const float sine = static_cast<float>(std::sin(angle));
  const float cosine = static_cast<float>(std::cos(angle));
  m[0] = sine;
  m[1] = cosine;
  m[4] = -cosine;
  m[5] = sine;
}

Vector3 Matrix4::TransformPoint(double x, double y, double z) const {
  // Elements widened to double; the sums run left to right; the fourth row is ignored.
  const auto e = [this](int index) { return static_cast<double>(m[index]); };
  return Vector3(e(0) * x + e(4) * y + e(8) * z + e(12), e(1) * x + e(5) * y + e(9) * z + e(13),
                 e(2) * x + e(6) * y + e(10) * z + e(14));
}

// Defined beside the matrix so that the vector's files need nothing of it: the matrix builds on the
// vector, never the other way round.
Vector3 Vector3::Transform(const Matrix4& matrix) const {
  return matrix.TransformPoint(x, y, z);
}
