// The rules of the settings store that do not depend on where it keeps its data: which
// selectors and categories it takes, how paths compare, how a path resolves inside a
// block's JSON document (how a store URL names its block is the module's own rule:
// src/util/store_blocks.h). The SQLite store and the test double share them, so both answer
// alike.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace hlv::settings_store {

bool is_block_read_selector(unsigned selector);
bool is_category(int category);

// The backslash-separated parts of a path, empty parts dropped.
std::vector<std::string> path_parts(const std::string& path);

// The form in which a list path or a path of values is stored and compared: "\" before each
// part ("\company\sites"); empty when the path has no parts.
std::string canonical_path(const std::string& path);

// A block name must not be empty (it could not be listed) nor hold a backslash (a path
// could not reach it).
bool is_valid_block_name(const std::string& name);

// True when the text is exactly one JSON value.
bool is_json_document(const std::string& text);

// Reads the boolean "value_name" at "path" (list path, block name, JSON members). The
// loader returns success with the block's document, not_found when the list holds no such
// block, or another code, which ends the search.
using block_loader = std::function<int(const std::string& list_path, const std::string& block_name,
                                       std::string* document)>;
int read_block_boolean(const std::string& path, const std::string& value_name, const block_loader& load,
                       bool* value);

}  // namespace hlv::settings_store
