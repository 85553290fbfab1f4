#include "export/T3dWriter.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

#include "files/SafeFileWriter.h"

namespace {

// A file sink writes in blocks of this size; the buffer never grows past it by more than one append.
constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kLongestAppend = 4096;

template <size_t N>
void AppendLiteral(T3dSink& sink, const char (&text)[N]) {
  sink.Append(text, N - 1);
}

void AppendInteger(T3dSink& sink, int32_t value) {
  char text[16];
  const auto result = std::to_chars(text, text + sizeof text, value);
  sink.Append(text, static_cast<size_t>(result.ptr - text));
}

// Drains the text into a file block by block; the first failed write sticks.
class FileSink : public T3dSink {
 public:
  explicit FileSink(ByteSink& file) : T3dSink(kBlockSize), file_(file) {
    buffer_.reserve(kBlockSize + kLongestAppend);
  }

  bool Flush() override {
    if (!failed_ && !buffer_.empty() && !file_.Write(buffer_.data(), buffer_.size())) failed_ = true;
    buffer_.clear();  // keeps the capacity: one allocation for the whole file
    return !failed_;
  }

 private:
  ByteSink& file_;
};

}  // namespace

void T3dSink::Append(const char* text) {
  Append(text, std::strlen(text));
}

void WriteValue(T3dSink& sink, double value) {
  // As "%+f" in the C locale: the sign always (also of -0.0), six decimals, no exponent, correctly
  // rounded. to_chars never looks at the locale.
  char text[400];  // the longest finite double in fixed notation needs 317 characters
  char* out = text;
  *out++ = std::signbit(value) ? '-' : '+';
  const double magnitude = std::fabs(value);
  if (std::isnan(value)) {
    std::memcpy(out, "nan", 3);
    out += 3;
  } else if (std::isinf(value)) {
    std::memcpy(out, "inf", 3);
    out += 3;
  } else if (magnitude < 9007199254740992.0 && magnitude == std::trunc(magnitude)) {
    // Whole numbers below 2^53 (every grid coordinate, most normal components) print exactly as an
    // integer: much faster than the general conversion.
    out = std::to_chars(out, text + sizeof text, static_cast<uint64_t>(magnitude)).ptr;
    std::memcpy(out, ".000000", 7);
    out += 7;
  } else {
    out = std::to_chars(out, text + sizeof text, magnitude, std::chars_format::fixed, 6).ptr;
  }
  sink.Append(text, static_cast<size_t>(out - text));
}

void WriteVector(T3dSink& sink, const Vector3& vector) {
  WriteValue(sink, vector.x);
  AppendLiteral(sink, ",");
  WriteValue(sink, vector.y);
  AppendLiteral(sink, ",");
  WriteValue(sink, vector.z);
}

void WritePolygon(T3dSink& sink, int32_t link, const Polygon& polygon) {
  // The item name ends at its NUL, or at the end of the field if someone filled it to the brim.
  const char* itemEnd = std::find(std::begin(polygon.item), std::end(polygon.item), '\0');
  AppendLiteral(sink, "   Begin Polygon Item=");
  sink.Append(polygon.item, static_cast<size_t>(itemEnd - polygon.item));
  if (polygon.flags != 0) {
    AppendLiteral(sink, " Flags=");
    AppendInteger(sink, polygon.flags);
  }
  AppendLiteral(sink, " Link=");
  AppendInteger(sink, link);
  AppendLiteral(sink, "\r\n      Origin   ");
  WriteVector(sink, polygon.origin);
  AppendLiteral(sink, "\r\n      Normal   ");
  WriteVector(sink, polygon.normal);
  AppendLiteral(sink, "\r\n      TextureU ");
  WriteVector(sink, polygon.textureU);
  AppendLiteral(sink, "\r\n      TextureV ");
  WriteVector(sink, polygon.textureV);
  AppendLiteral(sink, "\r\n");
  for (const Vector3& corner : polygon.Vertices()) {
    AppendLiteral(sink, "      Vertex   ");
    WriteVector(sink, corner);
    AppendLiteral(sink, "\r\n");
  }
  AppendLiteral(sink, "   End Polygon\r\n");
}

void WritePolyList(T3dSink& sink, const PolygonList& list) {
  AppendLiteral(sink, "Begin PolyList\r\n");
  // Link numbers count from the head; there is no point formatting on after a failed write.
  for (size_t i = 0; i < list.Size() && !sink.Failed(); ++i) {
    WritePolygon(sink, static_cast<int32_t>(i + 1), list.At(i));
  }
  AppendLiteral(sink, "End PolyList\r\n");
}

std::optional<std::string> WritePolyList(const PolygonList& list, const std::string& path) {
  SafeFileWriter file;
  if (auto failure = file.Open(path)) return failure;
  FileSink sink(file);
  WritePolyList(sink, list);
  sink.Flush();  // a failed write shows in Commit
  return file.Commit();
}
