#pragma once
// export/: the solid's file formats (standard C++ only).
// The text of a T3D polygon list: "Begin PolyList", each polygon, "End PolyList", CR LF line ends,
// numbers as C's "%+f" in the C locale (FormatFixedSix) whatever the process's locale.

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/Vector3.h"
#include "export/FixedSix.h"

constexpr char kT3dListOpening[] = "Begin PolyList\r\n";
constexpr char kT3dListClosing[] = "End PolyList\r\n";

// What a polygon says besides its link, normal and corners. Null stands for what every polygon of
// the mesh says: item "Outer", no flags, origin 0, texture axes (1, 0, 0) and (0, 1, 0).
struct T3dPolygonHead {
  std::string_view item;
  int32_t flags = 0;  // written only when non-zero
  Vector3 origin, textureU, textureV;
};

namespace t3d_text {

template <size_t N>
constexpr size_t LiteralLength(const char (&)[N]) {
  return N - 1;
}
template <size_t N>
inline char* Literal(char* out, const char (&text)[N]) {
  std::memcpy(out, text, N - 1);
  return out + N - 1;
}
inline char* Number(char* out, double value) {
  return FormatFixedSix(out, value);
}
inline char* Vector(char* out, const Vector3& v) {
  out = FormatFixedSix(out, v.x);
  *out++ = ',';
  out = FormatFixedSix(out, v.y);
  *out++ = ',';
  return FormatFixedSix(out, v.z);
}
inline char* Whole(char* out, int64_t value) {
  return std::to_chars(out, out + 20, value).ptr;
}

constexpr char kMeshOpening[] = "   Begin Polygon Item=Outer Link=";
constexpr char kMeshBeforeNormal[] = "\r\n      Origin   +0.000000,+0.000000,+0.000000\r\n      Normal   ";
constexpr char kMeshAfterNormal[] =
    "\r\n      TextureU +1.000000,+0.000000,+0.000000\r\n      TextureV +0.000000,+1.000000,+0.000000\r\n";
constexpr char kBeforeVertex[] = "      Vertex   ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kClosing[] = "   End Polygon\r\n";

}  // namespace t3d_text

// The most characters a polygon of `corners` corners takes, with an item name of `itemLength`.
constexpr size_t T3dPolygonRoom(size_t corners, size_t itemLength = 5) {
  return (corners + 4) * (3 * kFixedSixMaxLength + 2 + 20) + itemLength + 160;
}

// Writes the lines of one polygon at out (room for T3dPolygonRoom) and returns the end. link counts
// the polygons of the list from 1; head null for a polygon of the mesh.
template <typename Corners>
char* FormatT3dPolygon(char* out, const T3dPolygonHead* head, int64_t link, const Vector3& normal,
                       const Corners& corners) {
  using namespace t3d_text;
  if (head == nullptr) {
    out = Literal(out, kMeshOpening);
    out = Whole(out, link);
    out = Literal(out, kMeshBeforeNormal);
    out = Vector(out, normal);
    out = Literal(out, kMeshAfterNormal);
  } else {
    out = Literal(out, "   Begin Polygon Item=");
    out = std::copy(head->item.begin(), head->item.end(), out);
    if (head->flags != 0) {
      out = Literal(out, " Flags=");
      out = Whole(out, head->flags);
    }
    out = Literal(out, " Link=");
    out = Whole(out, link);
    out = Literal(out, "\r\n      Origin   ");
    out = Vector(out, head->origin);
    out = Literal(out, "\r\n      Normal   ");
    out = Vector(out, normal);
    out = Literal(out, "\r\n      TextureU ");
    out = Vector(out, head->textureU);
    out = Literal(out, "\r\n      TextureV ");
    out = Vector(out, head->textureV);
    out = Literal(out, kLineEnd);
  }
  for (const Vector3& corner : corners) {
    out = Literal(out, kBeforeVertex);
    out = Vector(out, corner);
    out = Literal(out, kLineEnd);
  }
  return Literal(out, kClosing);
}

// The characters of a mesh polygon of `corners` corners besides its link number and its corners'
// numbers. A normal is a unit vector or zero (PolygonNormal never gives more, nor a non-number), so
// each of its numbers takes "+d.dddddd", nine characters.
constexpr size_t T3dMeshPolygonFixedLength(size_t corners) {
  using namespace t3d_text;
  constexpr size_t kNormalLength = 3 * 9 + 2;
  return LiteralLength(kMeshOpening) + LiteralLength(kMeshBeforeNormal) + kNormalLength +
         LiteralLength(kMeshAfterNormal) + LiteralLength(kClosing) +
         corners * (LiteralLength(kBeforeVertex) + 2 + LiteralLength(kLineEnd));
}

// Formats a chunk of the list straight into its string, which is grown ahead of the writing (a block
// at least) and cut to the written length at the end.
class T3dChunkText {
 public:
  // A chunk's string grows by a block at least.
  static constexpr size_t kBlockSize = 64 * 1024;
  // The most a mesh polygon (at most four corners) takes.
  static constexpr size_t kMaxPolygonText = T3dPolygonRoom(4);
  static_assert(kBlockSize >= 4 * kMaxPolygonText);

  explicit T3dChunkText(std::string& out) : out_(out) {}

  template <size_t N>
  void Literal(const char (&text)[N]) {
    MakeRoom();
    at_ = t3d_text::Literal(at_, text);
  }
  // A polygon of the mesh.
  template <typename Corners>
  void MeshPolygon(int64_t link, const Vector3& normal, const Corners& corners) {
    MakeRoom();
    at_ = FormatT3dPolygon(at_, nullptr, link, normal, corners);
  }
  // Cuts the string to what was written.
  void Finish() { out_.resize(Used()); }

 private:
  // Grows the string when another polygon might not fit; before anything is written, too.
  void MakeRoom() {
    if (static_cast<size_t>(end_ - at_) < kMaxPolygonText) Grow();
  }
  size_t Used() const { return at_ == nullptr ? 0 : static_cast<size_t>(at_ - out_.data()); }
  void Grow() {
    const size_t used = Used();
    // The capacity a chunk of the same slot left is used whole at once: one pass of zeros, no copy.
    out_.resize(std::max({out_.capacity(), used + kBlockSize, 2 * out_.size()}));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};
