// The settings layout written for a store: the block list, block names and the decoding of
// block names back into store URLs. Shared by the operations that store, find, list and
// remove stores.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// The block list that holds one block per stored store.
extern const wide_string store_block_list;  // "\company\sites"

// Standard Base64 of the store URL's UTF-8 bytes, widened.
wide_string store_block_name(const std::string& utf8_store_url);

// The settings path of a stored store's product section: "\company\sites\<block>\tessary\".
wide_string store_product_path(const wide_string& block_name);

// Decodes a block name back into its store URL. False, with a level-1 trace, for a name
// that is not Base64 of UTF-8 text; `store_url` is then untouched.
bool store_url_from_block_name(const wide_string& block_name, wide_string& store_url);

}  // namespace ZRNConfigManager
