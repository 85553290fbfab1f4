/*
 * Builds the world that each command test runs in, and the bytes and grids the tests feed to it.
 * Setting up installs the fixture's scripted window system, resets the editor state and then gives
 * the editor a main window; tearing down resets the state again. The picture makers share one
 * header builder, which fills a zeroed buffer by offset, and then append the pixel rows.
 */
#include "CommandsFixture.h"

#include <cstring>

namespace {

int32_t PlainMainWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (message == WM_CREATE) return 0;
  return Platform().DefaultWindowProc(window, message, wParam, lParam);
}

// Little-endian, as BMP fields are: 0x0436 is stored as 36 04. It overwrites bytes in place, so
// the buffer must already reach past them.
void PutU16(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  PutU16(out, at, value & 0xFFFF);
  PutU16(out, at + 2, value >> 16);
}

// Headers for a picture whose pixel data starts after a 256-entry palette.
std::vector<uint8_t> BmpHeaders(int32_t width, int32_t height, uint16_t bitCount, uint32_t imageBytes) {
  std::vector<uint8_t> file(14 + 40 + 1024, 0);
  file[0] = 'B';
  file[1] = 'M';
  // The size field covers headers, palette and pixels: a 5 x 5 indexed picture gives 1078 + 40 =
  // 1118.
  PutU32(file, 2, static_cast<uint32_t>(file.size() + imageBytes));
  PutU32(file, 10, static_cast<uint32_t>(file.size()));
  PutU32(file, 14, 40);
  PutU32(file, 18, static_cast<uint32_t>(width));
  PutU32(file, 22, static_cast<uint32_t>(height));
  PutU16(file, 26, 1);
  PutU16(file, 28, bitCount);
  PutU32(file, 34, imageBytes);
  PutU32(file, 46, 256);
  for (size_t i = 0; i < 256; ++i) {
    // Equal blue, green and red make entry i the grey of level i; the fourth byte stays 0.
    for (size_t c = 0; c < 3; ++c) file[54 + i * 4 + c] = static_cast<uint8_t>(i);
  }
  return file;
}

}  // namespace

void CommandsTest::SetUp() {
  InstallWindowSystem(&system);
  ResetEditorState();
  WindowClass windowClass;
  windowClass.className = "CommandsTestWindow";
  windowClass.style = 3;
  windowClass.procedure = PlainMainWindowProc;
  ASSERT_TRUE(system.RegisterWindowClass(windowClass));
  mainWindow =
      system.CreateMainWindow("CommandsTestWindow", "ScarpWork", ScreenRect{0, 0, 640, 480}, nullptr);
  ASSERT_NE(mainWindow, nullptr);
  Editor().mainWindow = mainWindow;
}

void CommandsTest::TearDown() {
  // The window system is a member, so it still exists while the state is reset.
  ResetEditorState();
}

std::vector<std::string> CommandsTest::MessageTexts() const {
  std::vector<std::string> texts;
  for (const auto& box : system.messageBoxes) texts.push_back(box.text);
  return texts;
}

// A file that can't be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> MakeIndexedBmp(int32_t width, int32_t height, const std::vector<uint8_t>& indices) {
  // Rounds up to a multiple of 4: width 5 gives 8 / 4 * 4 = 8, so three zero bytes end each row.
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> file = BmpHeaders(width, height, 8, static_cast<uint32_t>(stride * height));
  for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
    const int32_t pictureRow = height - 1 - fileRow;
    for (int32_t x = 0; x < width; ++x) file.push_back(indices[static_cast<size_t>(pictureRow * width + x)]);
    file.resize(file.size() + stride - static_cast<size_t>(width), 0);
  }
  return file;
}

std::vector<uint8_t> MakeTrueColourBmp(int32_t width, int32_t height) {
  const size_t stride = (static_cast<size_t>(width) * 3 + 3) / 4 * 4;
  std::vector<uint8_t> file = BmpHeaders(width, height, 24, static_cast<uint32_t>(stride * height));
  // A true-colour file has no palette: its pixels follow the headers.
  file.resize(14 + 40);
  // The header builder counted the palette just cut off, so both the file size and the pixel
  // offset, now 54, are written again.
  PutU32(file, 2, static_cast<uint32_t>(file.size() + stride * height));
  PutU32(file, 10, static_cast<uint32_t>(file.size()));
  PutU32(file, 46, 0);
  file.resize(file.size() + stride * height, 0);
  return file;
}

// The samples replace the grid's whole vector, so there must be width * height of them.
std::unique_ptr<HeightGrid> MakeGrid(int32_t width, int32_t height, float scale,
                                     const std::vector<int32_t>& samples) {
  auto grid = HeightGrid::Create(width, height);
  grid->scale = scale;
  grid->samples = samples;
  return grid;
}
