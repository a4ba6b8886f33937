// What the engine reaches of its shell that the exported class keeps protected: the engine
// pointer and the protected slot. The language lets a class derived from the shell name
// them, and the member pointers it names work on any shell; the class itself is never made.
#pragma once

#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

struct shell_access : config_store_manager {
  static constexpr auto engine_member = &shell_access::engine;
  static constexpr auto category_path_slot = &shell_access::set_config_store_category_path;
};

}  // namespace ZRNConfigManager
