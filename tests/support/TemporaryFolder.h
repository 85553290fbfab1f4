#pragma once
// A fresh folder for one test, removed with all it holds when the object goes.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

class TemporaryFolder {
 public:
  // Made inside parent, by default the system's temporary folder ($TMPDIR, else /tmp), which an
  // ordinary user may traverse (some tests give up root's rights). Throws
  // std::filesystem::filesystem_error when no folder can be made.
  explicit TemporaryFolder(const std::filesystem::path& parent = std::filesystem::temp_directory_path());
  ~TemporaryFolder();
  TemporaryFolder(const TemporaryFolder&) = delete;
  TemporaryFolder& operator=(const TemporaryFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of name inside the folder.
  std::string PathOf(const std::string& name) const { return (path_ / name).string(); }
  // The names in the folder, sorted: a temporary left behind shows here.
  std::vector<std::string> Listing() const;
  // Writes bytes to name inside the folder; returns its path.
  std::string Write(const std::string& name, std::string_view bytes) const;
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) const;

 private:
  std::filesystem::path path_;
};
