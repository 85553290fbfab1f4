#pragma once
// The file and tool commands' test fixture: a scripted window system with a plain main window, a
// fresh editor state and a temporary directory of its own for every test.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/EditorState.h"
#include "platform/scripted/ScriptedWindowSystem.h"
#include "tests/support/TemporaryFolder.h"

class CommandsTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A path inside this test's directory.
  std::string PathTo(const std::string& name) const { return directory_.PathOf(name); }

  // The texts of every message box shown so far, in order.
  std::vector<std::string> MessageTexts() const;

  ScriptedWindowSystem system;
  WindowHandle mainWindow = nullptr;

 private:
  TemporaryFolder directory_;
};

std::vector<uint8_t> ReadBytes(const std::string& path);
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// An 8-bit BMP file: 14-byte file header, 40-byte info header, a 256-entry grey palette, then the
// rows bottom row first, each padded to a multiple of 4 bytes. `indices` holds the picture's rows
// top row first, width bytes each.
std::vector<uint8_t> MakeIndexedBmp(int32_t width, int32_t height, const std::vector<uint8_t>& indices);
// A 24-bit BMP of the given size, every pixel black.
std::vector<uint8_t> MakeTrueColourBmp(int32_t width, int32_t height);

// A grid of the given size and scale with the samples given row by row.
std::unique_ptr<HeightGrid> MakeGrid(int32_t width, int32_t height, float scale,
                                     const std::vector<int32_t>& samples);
