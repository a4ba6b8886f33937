// The table of the store's rules against the test double, which must answer as the real store.
#include "tests/settings_store/store_rules.h"
#include "tests/support/settings_double/settings_double.h"

void store_rules::empty_store() { hlv::settings_double::reset(); }
const char* store_rules::implementation_name() { return "SettingsDouble"; }
