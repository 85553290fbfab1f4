// A file written in place (a second name keeps it so) against the same bytes written beside it and
// renamed over it, the anchor, both of 16 to 256 MiB: what the copy into the file costs on top.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "files/SafeFileWriter.h"
#include "tests/support/TemporaryFolder.h"

namespace {

TemporaryFolder& Scratch() {
  static TemporaryFolder folder;
  return folder;
}

// Writes mebibytes of text to path in 1 MiB blocks, as an export hands them in.
void WriteWhole(benchmark::State& state, const std::string& path) {
  const std::string block(size_t{1} << 20, 'x');
  const int64_t mebibytes = state.range(0);
  for (auto _ : state) {
    SafeFileWriter writer;
    if (writer.Open(path)) state.SkipWithError("open failed");
    for (int64_t i = 0; i < mebibytes; ++i) writer.Write(block.data(), block.size());
    if (writer.Commit()) state.SkipWithError("commit failed");
  }
  state.SetBytesProcessed(state.iterations() * mebibytes * static_cast<int64_t>(block.size()));
}

void BM_WriteByReplacing(benchmark::State& state) {
  WriteWhole(state, Scratch().PathOf("replaced.t3d"));
}

void BM_WriteInPlace(benchmark::State& state) {
  const std::string path = Scratch().PathOf("in-place.t3d");
  const std::string other = Scratch().PathOf("other-name.t3d");
  {
    SafeFileWriter writer;
    if (writer.Open(path) || writer.Commit()) state.SkipWithError("could not make the file");
  }
  unlink(other.c_str());
  if (link(path.c_str(), other.c_str()) != 0) state.SkipWithError("could not link the file");
  WriteWhole(state, path);
}

BENCHMARK(BM_WriteByReplacing)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteInPlace)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
