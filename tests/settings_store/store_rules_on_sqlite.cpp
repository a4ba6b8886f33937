// The table of the store's rules against the SQLite store, in a database of a temporary folder.
#include "tests/settings_store/store_rules.h"
#include "tests/settings_store/store_test_support.h"

void store_rules::empty_store() { store_test::empty_store(); }
const char* store_rules::implementation_name() { return "SQLiteStore"; }
