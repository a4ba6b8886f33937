// How a stored store is named in the settings store. The module writes blocks and path
// mappings with these names, the settings store's RemoveBlocks finds a store's blocks with
// them, and the tool and the tests read them back; one rule, so a block is never missed.
// Pure text functions; any thread.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// The standard Base64 of the UTF-8 store URL exactly as given: the name a store's path
// mappings carry.
std::string block_name_of(const std::string& utf8_store_url);

// The name of the block a store's configuration is saved under, and that RemoveBlocks
// removes: block_name_of the URL without its '"' characters.
std::string saved_block_name(const std::string& utf8_store_url);

// The UTF-8 store URL a block name stands for. Throws
// boost::archive::iterators::dataflow_exception (a std::exception) when the name is not
// standard Base64.
std::string store_url_of_block(const std::string& block_name);

// The path of a stored store's block as its path mappings name it: "company\sites\<block>",
// the block list's path without its leading backslash.
wide_string mapped_block_path(const wide_string& block_name);

// The settings path of a stored store's product section, "\company\sites\<block>\tessary\",
// under which GetBoolean reads whether the store claims the app settings.
wide_string store_product_path(const wide_string& block_name);

}  // namespace ZRNConfigManager
