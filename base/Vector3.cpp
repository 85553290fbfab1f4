#include "base/Vector3.h"

#include <cmath>

void Vector3::Set(double newX, double newY, double newZ) {
  x = newX;
  y = newY;
  z = newZ;
}

double Vector3::Dot(const Vector3& other) const {
  return x * other.x + z * other.z + y * other.y;
}

Vector3 Vector3::Cross(const Vector3& other) const {
  return Vector3(y * other.z - z * other.y, z * other.x - x * other.z, x * other.y - y * other.x);
}

void Vector3::Add(const Vector3& other) {
  x += other.x;
  y += other.y;
  z += other.z;
}

Vector3 Vector3::Subtract(const Vector3& other) const {
  return Vector3(x - other.x, y - other.y, z - other.z);
}

float Vector3::Length() const {
  // The sum rounds to float before the root, and the root rounds to float again.
  const double sum = (y * y + z * z) + x * x;
  const float roundedSum = static_cast<float>(sum);
  return static_cast<float>(std::sqrt(static_cast<double>(roundedSum)));
}

void Vector3::Normalize() {
  // Multiplication by the reciprocal, not division: 3 * (1 / 5) is 0.6000000000000001.
  const double factor = 1.0 / static_cast<double>(Length());
  x = factor * x;
  y = factor * y;
  z = factor * z;
}

bool Vector3::Equals(const Vector3& other) const {
  return x == other.x && y == other.y && z == other.z;
}
