/*
 * Makes a uniquely named folder, fills and lists it for a test, and deletes the whole tree on
 * destruction.
 */
#include "tests/support/TemporaryFolder.h"

#include <stdlib.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder(const fs::path& parent) {
  std::string pattern = (parent / "scarpwork-test-XXXXXX").string();
  // mkdtemp replaces the six X's in place, so pattern holds the real name afterwards.
  if (mkdtemp(pattern.data()) == nullptr) {
    throw fs::filesystem_error("cannot make a temporary folder", parent,
                               std::error_code(errno, std::generic_category()));
  }
  path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
  // A test may have taken the owner's rights away (a folder the user may not write).
  std::error_code ignored;
  // Removing entries needs write and search rights on their folder; errors are swallowed because a
  // destructor must not throw.
  fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(path_, ignored);
}

std::vector<std::string> TemporaryFolder::Listing() const {
  std::vector<std::string> names;
  // Not recursive: a subfolder counts as one name.
  for (const auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TemporaryFolder::Write(const std::string& name, std::string_view bytes) const {
  const std::string path = PathOf(name);
  // The unnamed stream closes at the end of this statement, so the bytes are flushed before the
  // path is returned.
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return path;
}

std::string TemporaryFolder::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  return Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}
