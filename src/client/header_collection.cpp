/*
 * Merges received header fields into a map whose ordering ignores letter case, so lookups do too.
 */
#include "src/client/header_collection.h"

#include <strings.h>

namespace ZRNConfigManager {

bool ignoring_case::operator()(const std::string& a, const std::string& b) const {
  return strcasecmp(a.c_str(), b.c_str()) < 0;
}

header_collection collect_headers(const std::vector<std::pair<std::string, std::string>>& received) {
  header_collection headers;
  for (const auto& [name, value] : received) {
    auto [found, added] = headers.emplace(name, value);
    // emplace leaves an existing entry untouched, so "a" then "b" becomes "a, b" under the first
    // spelling.
    if (!added) found->second.append(", ").append(value);
  }
  return headers;
}

}  // namespace ZRNConfigManager
