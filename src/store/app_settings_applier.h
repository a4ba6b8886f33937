// The decoding of block names back into store URLs (the names themselves:
// src/util/store_blocks.h), shared by the operations that find, list and remove stores.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// Decodes a block name back into its store URL. False, with a level-1 trace, for a name
// that is not Base64 of UTF-8 text; `store_url` is then untouched.
bool store_url_from_block_name(const wide_string& block_name, wide_string& store_url);

}  // namespace ZRNConfigManager
