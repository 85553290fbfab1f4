#pragma once
// Vector3: a point or direction in world units, three doubles. In the grid's frame x runs along the
// columns, y along the rows and z up; row 0 is the picture's north edge, so y grows southwards.

// Declared only: Matrix4 builds on Vector3, and Transform is defined with the matrix (Matrix4.cpp).
struct Matrix4;

// Every operation works in IEEE double precision, one rounding per operation, no fused
// multiply-add; only Length rounds to single precision, as the mesh's normals depend on it.
struct Vector3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;

  Vector3() = default;
  Vector3(double x, double y, double z) : x(x), y(y), z(z) {}

  void Set(double newX, double newY, double newZ);
  // x·x' + z·z' + y·y', summed in that order.
  double Dot(const Vector3& other) const;
  Vector3 Cross(const Vector3& other) const;
  void Add(const Vector3& other);
  Vector3 Subtract(const Vector3& other) const;
  // ((y·y + z·z) + x·x) rounded to float, then its square root rounded to float.
  float Length() const;
  // Multiplies by 1.0 / Length(); a zero vector becomes non-numbers (callers avoid that).
  void Normalize();
  Vector3 Transform(const Matrix4& matrix) const;
  // Exact component-wise equality (+0 equals -0).
  bool Equals(const Vector3& other) const;
};
