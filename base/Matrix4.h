#pragma once
// Matrix4: a 4 x 4 single-precision matrix in column-major order (row r, column c at c * 4 + r).

#include "base/Vector3.h"

struct Matrix4 {
  float m[16];

  Matrix4() { SetIdentity(); }

  void SetIdentity();
  // Writes element 0 = sin a, 1 = cos a, 4 = -cos a, 5 = sin a and leaves the rest: on an identity
  // matrix that is the rotation about z by (pi/2 - a). The camera's motion is built on exactly this.
  // sin and cos are taken in double from the float angle and stored as float.
  void SetZRotation(float radians);
  // (m0·x + m4·y + m8·z + m12, m1·x + m5·y + m9·z + m13, m2·x + m6·y + m10·z + m14) in double.
  Vector3 TransformPoint(double x, double y, double z) const;
};
