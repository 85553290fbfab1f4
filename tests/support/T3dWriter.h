#pragma once
// The T3D polygon list of a PolygonList, record by record (export/T3dText.h): what the exports'
// streams are held equal to in the tests and measured against in the benchmarks.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "mesh/PolygonList.h"

// Where the text goes: a growing buffer that a file writer drains in large blocks.
class T3dSink {
 public:
  // Keeps all text in memory (Text()).
  T3dSink() = default;
  virtual ~T3dSink() = default;
  void Append(const char* text, size_t length) {
    buffer_.append(text, length);
    if (buffer_.size() >= flushThreshold_) Flush();
  }
  void Append(const char* text);
  // Hands the buffered text on (a file sink writes it and empties the buffer); false once a
  // write has failed.
  virtual bool Flush() { return !failed_; }
  bool Failed() const { return failed_; }
  const std::string& Text() const { return buffer_; }

 protected:
  // For sinks that drain: Append calls Flush whenever the buffer holds flushThreshold bytes.
  explicit T3dSink(size_t flushThreshold) : flushThreshold_(flushThreshold) {}

  std::string buffer_;
  bool failed_ = false;

 private:
  size_t flushThreshold_ = std::numeric_limits<size_t>::max();
};

// "%+f": sign always, six decimals, no exponent; -0.0 writes "-0.000000".
void WriteValue(T3dSink& sink, double value);
// x, y, z joined by "," with no spaces.
void WriteVector(T3dSink& sink, const Vector3& vector);
// The lines of one polygon; link counts the polygons from 1.
void WritePolygon(T3dSink& sink, int32_t link, const Polygon& polygon);
// The whole file text for the list, in list order. Stops early once the sink has failed.
void WritePolyList(T3dSink& sink, const PolygonList& list);

// Writes the list to path through SafeFileWriter: an existing file survives a failure wherever a
// temporary can be used. Returns the message on failure
// ("Couldn't open %s for writing!" or "Couldn't write %s!"), nothing on success.
std::optional<std::string> WritePolyList(const PolygonList& list, const std::string& path);
