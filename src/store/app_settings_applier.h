// The settings layout written for a store (its names: src/util/store_blocks.h): the block
// list and the decoding of block names back into store URLs. Shared by the operations that
// store, find, list and remove stores.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// The block list that holds one block per stored store.
extern const wide_string store_block_list;  // "\company\sites"

// Decodes a block name back into its store URL. False, with a level-1 trace, for a name
// that is not Base64 of UTF-8 text; `store_url` is then untouched.
bool store_url_from_block_name(const wide_string& block_name, wide_string& store_url);

}  // namespace ZRNConfigManager
