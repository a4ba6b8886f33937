// Selectors of the settings store for the module's own values under
// settings_path_of_module_values: reads pass the first, writes and removals the pair.
#pragma once

namespace ZRNConfigManager {

inline constexpr unsigned int module_values = 2;
inline constexpr unsigned int module_scope = 4;

}  // namespace ZRNConfigManager
