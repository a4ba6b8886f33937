// The rules every implementation of the settings store follows, as one table of operation
// and result (store_rules_test.cpp). The table is built into one test program per
// implementation: both define Settings::SettingsInterface, so they cannot share a program.
#pragma once

namespace store_rules {

// Each implementation's program defines these.
// Empties the store under test.
void empty_store();
// The implementation's name, which leads the names of its tests.
const char* implementation_name();

}  // namespace store_rules
