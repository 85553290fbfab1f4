#pragma once
// The OBJ and binary STL solids read back as one mesh, with the checks every solid must pass:
// closed (each directed edge once, its reverse once) and the volume it encloses.

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace solid_mesh {

using Point = std::array<double, 3>;

struct Mesh {
  std::vector<Point> vertices;
  std::vector<std::array<size_t, 3>> triangles;  // indices into vertices
  std::vector<Point> storedNormals;              // STL only
};

inline Mesh ParseObj(const std::string& text) {
  Mesh mesh;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string kind;
    words >> kind;
    if (kind == "v") {
      Point p;
      words >> p[0] >> p[1] >> p[2];
      mesh.vertices.push_back(p);
    } else if (kind == "f") {
      std::array<size_t, 3> t;
      words >> t[0] >> t[1] >> t[2];
      for (size_t& index : t) {
        EXPECT_GE(index, 1u);
        EXPECT_LE(index, mesh.vertices.size()) << "faces come after every vertex";
        --index;
      }
      std::string more;
      EXPECT_FALSE(words >> more) << "a triangle has three corners: " << line;
      mesh.triangles.push_back(t);
    } else {
      EXPECT_EQ(kind, "#") << line;
    }
  }
  return mesh;
}

inline float FloatAt(const std::string& bytes, size_t at) {
  uint32_t bits = 0;
  for (int k = 3; k >= 0; --k) bits = (bits << 8) | static_cast<uint8_t>(bytes[at + k]);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Corners are matched by position, so two corners of the solid that share one become one vertex.
inline Mesh ParseStl(const std::string& bytes, uint32_t& count) {
  Mesh mesh;
  count = 0;
  if (bytes.size() < 84) return mesh;
  EXPECT_NE(bytes.rfind("solid", 0), 0u) << "a binary STL must not look like a text one";
  for (int k = 3; k >= 0; --k) count = (count << 8) | static_cast<uint8_t>(bytes[80 + k]);
  EXPECT_EQ(bytes.size(), 84 + 50 * size_t{count});
  std::map<Point, size_t> seen;
  for (size_t at = 84; at + 50 <= bytes.size(); at += 50) {
    mesh.storedNormals.push_back({FloatAt(bytes, at), FloatAt(bytes, at + 4), FloatAt(bytes, at + 8)});
    std::array<size_t, 3> t;
    for (int corner = 0; corner < 3; ++corner) {
      const size_t p = at + 12 + 12 * corner;
      const Point point = {FloatAt(bytes, p), FloatAt(bytes, p + 4), FloatAt(bytes, p + 8)};
      const auto [where, added] = seen.emplace(point, mesh.vertices.size());
      if (added) mesh.vertices.push_back(point);
      t[corner] = where->second;
    }
    EXPECT_EQ(bytes[at + 48], 0);
    EXPECT_EQ(bytes[at + 49], 0);
    mesh.triangles.push_back(t);
  }
  return mesh;
}

inline Mesh ParseStl(const std::string& bytes) {
  uint32_t count = 0;
  return ParseStl(bytes, count);
}

inline Point Cross(const Point& u, const Point& v) {
  return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
}
inline Point Minus(const Point& a, const Point& b) {
  return {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
}
inline double Dot(const Point& u, const Point& v) {
  return u[0] * v[0] + u[1] * v[1] + u[2] * v[2];
}

// Each directed edge once and its reverse once; returns the number of edges that break the rule.
inline size_t OpenEdges(const Mesh& mesh) {
  std::map<std::pair<size_t, size_t>, int> directed;
  for (const auto& t : mesh.triangles) {
    for (int k = 0; k < 3; ++k) ++directed[{t[k], t[(k + 1) % 3]}];
  }
  size_t faults = 0;
  for (const auto& [edge, count] : directed) {
    const auto reverse = directed.find({edge.second, edge.first});
    if (count != 1 || reverse == directed.end() || reverse->second != 1) ++faults;
  }
  return faults;
}

// Volume by the divergence theorem: the sum of a . (b x c) / 6 over the triangles.
inline double Volume(const Mesh& mesh) {
  double sum = 0.0;
  for (const auto& t : mesh.triangles)
    sum += Dot(mesh.vertices[t[0]], Cross(mesh.vertices[t[1]], mesh.vertices[t[2]]));
  return sum / 6.0;
}

}  // namespace solid_mesh
