// UTF-8 for the terminal, UTF-16 for the module, through the conversions the module itself
// uses (strict both ways: a text that is not valid UTF-8 or UTF-16 raises here, before it
// reaches the module or the terminal).
#pragma once

#include <string>

#include "src/util/text_conversions.h"

namespace zrnctl {

using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;

// What a user typed, as a message can quote it on one line: control characters and bytes
// that are not UTF-8 as \xNN, and a text past 60 characters cut with its length said, so
// that a pasted megabyte or a stray binary argument still gives one readable line.
std::string shown(const std::string& text);

}  // namespace zrnctl
