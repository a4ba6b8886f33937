// The machine-wide staging switch, read from a text file in the .reg layout.
#pragma once

#include <cstdint>
#include <string>

namespace hlv::registry {

// Reads a REG_DWORD value of HKEY_LOCAL_MACHINE\<key_path>. 0 and the value on success;
// non-zero when the file, the section or a dword value of that name is missing.
int read_machine_dword(const std::string& key_path, const std::string& value_name, std::uint32_t* value);

}  // namespace hlv::registry
