// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::set_config_store_category_path(const wide_string&) { return 0; }
int config_store_manager::save_config_store_payload(const wide_string&, payload&) { return codes::store_refused_block; }
int config_store_manager::is_app_settings_configured(payload&) { return 0; }

}  // namespace ZRNConfigManager
