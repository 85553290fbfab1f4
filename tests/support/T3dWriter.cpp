#include "tests/support/T3dWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "export/T3dText.h"
#include "files/SafeFileWriter.h"

namespace {

// A file sink writes in blocks of this size; the buffer never grows past it by more than one append.
constexpr size_t kBlockSize = size_t{1} << 20;
constexpr size_t kLongestAppend = 4096;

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
  char text[kFixedSixMaxLength];
  sink.Append(text, static_cast<size_t>(FormatFixedSix(text, value) - text));
}

void WriteVector(T3dSink& sink, const Vector3& vector) {
  WriteValue(sink, vector.x);
  sink.Append(",", 1);
  WriteValue(sink, vector.y);
  sink.Append(",", 1);
  WriteValue(sink, vector.z);
}

void WritePolygon(T3dSink& sink, int32_t link, const Polygon& polygon) {
  // The item name ends at its NUL, or at the end of the field if someone filled it to the brim.
  const char* itemEnd = std::find(std::begin(polygon.item), std::end(polygon.item), '\0');
  const T3dPolygonHead head{std::string_view(polygon.item, static_cast<size_t>(itemEnd - polygon.item)),
                            polygon.flags, polygon.origin, polygon.textureU, polygon.textureV};
  const std::span<const Vector3> corners = polygon.Vertices();
  std::vector<char> text(T3dPolygonRoom(corners.size(), head.item.size()));
  const char* end = FormatT3dPolygon(text.data(), &head, link, polygon.normal, corners);
  sink.Append(text.data(), static_cast<size_t>(end - text.data()));
}

void WritePolyList(T3dSink& sink, const PolygonList& list) {
  sink.Append(kT3dListOpening);
  // Link numbers count from the head; there is no point formatting on after a failed write.
  for (size_t i = 0; i < list.Size() && !sink.Failed(); ++i) {
    WritePolygon(sink, static_cast<int32_t>(i + 1), list.At(i));
  }
  sink.Append(kT3dListClosing);
}

std::optional<std::string> WritePolyList(const PolygonList& list, const std::string& path) {
  SafeFileWriter file;
  if (auto failure = file.Open(path)) return failure;
  FileSink sink(file);
  WritePolyList(sink, list);
  sink.Flush();  // a failed write shows in Commit
  return file.Commit();
}
