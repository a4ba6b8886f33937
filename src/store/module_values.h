// Where the module keeps its own values (polling interval, override, last sync, backoff
// state) in the settings store: reads pass the selector, writes and removals the scope and
// then the selector, always under the module's path.
#pragma once

#include "src/outside/settings_interface.h"

namespace ZRNConfigManager::module_values {

constexpr unsigned int selector = Settings::selectors::module_values;
constexpr unsigned int scope = Settings::scopes::user;
constexpr const char16_t* path = Settings::names::module_values;

}  // namespace ZRNConfigManager::module_values
