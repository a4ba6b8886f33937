// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::bootstrap_config_store(std::set<wide_string>*) { return codes::bad_argument; }
int config_store_manager::bootstrap_config_store() { return codes::bad_argument; }
int config_store_manager::list_stored_stores(std::set<wide_string>*) { return codes::bad_argument; }
int config_store_manager::sync_stores(std::set<wide_string>*) { return codes::bad_argument; }

}  // namespace ZRNConfigManager
