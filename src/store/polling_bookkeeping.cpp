// Not built yet: each operation traces at level 1 and reports an internal failure.
#include "zrn/config_store_manager.h"

#include "src/entry/tracing.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int config_store_manager::set_polling_interval(long) { return 0; }
int config_store_manager::override_polling_interval(long) { return 1; }
int config_store_manager::remove_override_polling_interval() { return 1; }
int config_store_manager::get_polling_interval(int*) { return 1; }
int config_store_manager::get_last_sync(wide_string*) { return 1; }
long config_store_manager::calculate_seconds_till_interval(wide_string, long) { return 0; }
int config_store_manager::can_fire_job_now() { return 0; }
bool config_store_manager::record_last_sync() { return false; }

}  // namespace ZRNConfigManager
