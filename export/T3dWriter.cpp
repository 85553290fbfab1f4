#include "export/T3dWriter.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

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

// Drains the text into a C stream block by block; the first failed write sticks.
class FileSink : public T3dSink {
 public:
  explicit FileSink(std::FILE* file) : T3dSink(kBlockSize), file_(file) { buffer_.reserve(kBlockSize + kLongestAppend); }

  bool Flush() override {
    if (!failed_ && !buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
    }
    buffer_.clear();  // keeps the capacity: one allocation for the whole file
    return !failed_;
  }

 private:
  std::FILE* file_;
};

std::string WithPath(const char* format, const std::string& path) {
  const char* at = std::strstr(format, "%s");
  return std::string(format, at) + path + (at + 2);
}

// Creates a new file beside target, never one that exists already. Null when the folder takes no
// new file.
std::FILE* CreateTemporary(const std::filesystem::path& target, std::filesystem::path& created) {
  static std::atomic<unsigned> counter{0};
  const auto ticks = static_cast<unsigned long long>(std::chrono::steady_clock::now().time_since_epoch().count());
  for (int attempt = 0; attempt < 64; ++attempt) {
    unsigned long long mixed = (ticks + ++counter) * 0x9E3779B97F4A7C15ull;
    mixed ^= mixed >> 29;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%08llx.tmp", mixed & 0xFFFFFFFFull);
    std::filesystem::path candidate = target;
    candidate += suffix;
    errno = 0;
    // "x": fails when the name exists, so another writer's temporary is never taken over.
    if (std::FILE* file = std::fopen(candidate.string().c_str(), "wbx")) {
      created = candidate;
      return file;
    }
    if (errno != EEXIST) return nullptr;
  }
  return nullptr;
}

}  // namespace

void T3dSink::Append(const char* text) { Append(text, std::strlen(text)); }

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
  namespace fs = std::filesystem;
  std::error_code error;
  // A link is written through, as opening it would: the file it names gets the new text.
  fs::path target = path;
  if (fs::is_symlink(target, error)) {
    fs::path resolved = fs::canonical(target, error);
    if (!error) target = resolved;
  }
  // An existing target that could not be opened for writing is not replaced behind its back.
  const bool existed = fs::exists(target, error);
  if (existed) {
    std::FILE* probe = std::fopen(target.string().c_str(), "ab");  // neither truncates nor writes
    if (probe == nullptr) return WithPath("Couldn't open %s for writing!", path);
    std::fclose(probe);
  }

  fs::path temporary;
  std::FILE* file = CreateTemporary(target, temporary);
  if (file == nullptr) return WithPath("Couldn't open %s for writing!", path);
  std::setvbuf(file, nullptr, _IONBF, 0);  // the sink already writes whole blocks

  bool written;
  {
    FileSink sink(file);
    WritePolyList(sink, list);
    written = sink.Flush();
  }
  written = (std::fclose(file) == 0) && written;
  if (written && existed) {
    // Keep the replaced file's permissions; the text matters more than this, so a failure is ignored.
    const fs::file_status status = fs::status(target, error);
    if (!error) fs::permissions(temporary, status.permissions(), error);
  }
  if (written) {
    fs::rename(temporary, target, error);
    written = !error;
  }
  if (!written) {
    fs::remove(temporary, error);
    return WithPath("Couldn't write %s!", path);
  }
  return std::nullopt;
}
