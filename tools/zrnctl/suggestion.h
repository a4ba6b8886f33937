// "Did you mean": the known name closest to a mistyped one.
#pragma once

#include <string>
#include <vector>

namespace zrnctl {

// The name of `names` that `typed` is a slip of (at most two letters added, dropped,
// changed or swapped, fewer for short names, letter case aside), or empty when none is that
// close; the closest one when several are.
std::string closest_name(const std::string& typed, const std::vector<std::string>& names);

// " (did you mean 'sync'?)" or nothing, to follow the name in a message.
std::string did_you_mean(const std::string& typed, const std::vector<std::string>& names);

}  // namespace zrnctl
