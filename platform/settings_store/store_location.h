// Where the settings database lives, and making its folder.
#pragma once

#include <string>

namespace hlv::settings_store {

// $HLV_SETTINGS_STORE, else $XDG_CONFIG_HOME/halvane/settings.db, else
// $HOME/.config/halvane/settings.db (empty variables count as unset). Empty when none of
// them is set.
std::string store_file_path();

// The busy timeout in milliseconds: $HLV_SETTINGS_BUSY_TIMEOUT_MS when it is a positive
// integer, else 5000.
int busy_timeout_ms();

// Creates every missing folder above the file, each with mode 0700. False when one cannot
// be made (or a part of the path is not a folder).
bool make_parent_folders(const std::string& file_path);

}  // namespace hlv::settings_store
