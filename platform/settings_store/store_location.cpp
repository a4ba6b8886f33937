#include "platform/settings_store/store_location.h"

#include <errno.h>
#include <sys/stat.h>

#include <cstdlib>

namespace hlv::settings_store {

static std::string environment(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string store_file_path() {
  auto explicit_path = environment("HLV_SETTINGS_STORE");
  if (!explicit_path.empty()) return explicit_path;
  auto config_home = environment("XDG_CONFIG_HOME");
  if (config_home.empty()) {
    auto home = environment("HOME");
    if (home.empty()) return "";
    config_home = home + "/.config";
  }
  return config_home + "/halvane/settings.db";
}

int busy_timeout_ms() {
  auto text = environment("HLV_SETTINGS_BUSY_TIMEOUT_MS");
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value <= 0 || value > 3600000) return 5000;
  return static_cast<int>(value);
}

bool make_parent_folders(const std::string& file_path) {
  for (auto slash = file_path.find('/', 1); slash != std::string::npos; slash = file_path.find('/', slash + 1)) {
    auto folder = file_path.substr(0, slash);
    if (mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) continue;
    return false;
  }
  // EEXIST also covers a regular file in the way; opening the database then fails.
  return true;
}

}  // namespace hlv::settings_store
