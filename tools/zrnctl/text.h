// UTF-8 for the terminal, UTF-16 for the module, through the conversions the module itself
// uses (strict both ways: a text that is not valid UTF-8 or UTF-16 raises here, before it
// reaches the module or the terminal).
#pragma once

#include "src/util/text_conversions.h"

namespace zrnctl {

using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;

}  // namespace zrnctl
