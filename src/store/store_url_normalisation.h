// The normal form of a store URL (src/util/store_url.h) as the store operations take it:
// every part of the split traced, and no exception.
#pragma once

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// False, with a level-1 trace, when the URL could not be split (no memory); `normalised`
// is then untouched.
bool normalise_store_url(const wide_string& url, wide_string& normalised);

}  // namespace ZRNConfigManager
