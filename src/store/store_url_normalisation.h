// The normal form of a store URL (src/util/store_url.h) as the store operations take it:
// every part of the split traced, and no exception.
#pragma once

#include <cstddef>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// The longest store URL taken, in UTF-16 units. Encoded into a request path it grows by a
// third, and longer request lines are refused by the web servers a service runs behind.
inline constexpr std::size_t longest_store_url = 2048;
// The longest host name: a DNS name has at most 253 characters.
inline constexpr std::size_t longest_host_name = 253;

// The URL in its normal form. False, with a level-1 trace, for a text that cannot be a store
// URL: not valid UTF-16, longer than longest_store_url, or with a host longer than
// longest_host_name; `normalised` is then untouched.
bool normalise_store_url(const wide_string& url, wide_string& normalised);

}  // namespace ZRNConfigManager
