// The one way the tests make temporary files: a new folder of their own under $TMPDIR (or
// the system's temporary folder), removed with everything in it when the object goes. A
// folder that must last as long as the test program is a static one, removed at exit.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace hlv::testing {

class temporary_folder {
 public:
  // `prefix` names the folder in listings: <temporary folder>/<prefix>-XXXXXX.
  explicit temporary_folder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a temporary folder " + pattern);
    path_ = pattern;
  }
  ~temporary_folder() {
    namespace fs = std::filesystem;
    std::error_code ignored;
    // A test may have taken permissions away to see a write fail; removal needs them back.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (fs::recursive_directory_iterator entry(path_, ignored), end; entry != end; entry.increment(ignored))
      if (entry->is_directory(ignored)) fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
  }
  temporary_folder(const temporary_folder&) = delete;
  temporary_folder& operator=(const temporary_folder&) = delete;

  const std::string& path() const { return path_; }
  // The path of `name` inside the folder (nothing is created).
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace hlv::testing
