// An answer's headers as one collection: names compared without letter case, a repeated
// header's values joined with ", " in the order they came.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace ZRNConfigManager {

struct ignoring_case {
  bool operator()(const std::string& a, const std::string& b) const;
};

using header_collection = std::map<std::string, std::string, ignoring_case>;

header_collection collect_headers(const std::vector<std::pair<std::string, std::string>>& received);

}  // namespace ZRNConfigManager
