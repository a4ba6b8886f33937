// The machine-wide staging switch, read from a text file in the .reg layout that Windows
// administrators know:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Halvane\GlobalAppConfig]
//   "EnableAppConfigStagingEnv"=dword:00000001
//
// The file is HLV_MACHINE_REGISTRY when set and not empty, else the build's default
// (ZRN_DEFAULT_MACHINE_REGISTRY, under /etc). It is read anew on every call, so an
// administrator's change takes effect at the next request without a restart.
#pragma once

#include <cstdint>
#include <string>

namespace hlv::registry {

// The results of a read, numbered as the Windows registry functions number them.
inline constexpr int read_success = 0;
inline constexpr int read_not_found = 2;           // no file, no such section or no such value
inline constexpr int read_unsupported_type = 1630;  // the value exists but is not dword data

// The staging switch: the module asks the staging deployment too while this value of this
// key is the dword 1.
inline constexpr char staging_switch_key[] = "Software\\Halvane\\GlobalAppConfig";
inline constexpr char staging_switch_value[] = "EnableAppConfigStagingEnv";

// The file that read_machine_dword reads now (UTF-8 path).
std::string machine_registry_file();

// Reads a REG_DWORD value of HKEY_LOCAL_MACHINE\<key_path>.
//
// Key and value names compare without regard to ASCII case; names that are not ASCII never
// match. Both UTF-8 (with or without a byte-order mark) and UTF-16LE with its mark, as the
// registry editor writes, are read; CRLF or LF line ends; lines starting with ';' are
// comments. Only `dword:` data of one to eight hex digits counts: a string, hex bytes or
// anything else is read_unsupported_type. When a value appears more than once in the
// section, the last one wins, as importing the file would do.
//
// Thread-safe (no shared state); `value` is written only on read_success.
int read_machine_dword(const std::string& key_path, const std::string& value_name, std::uint32_t* value);

// Whether the staging switch is on: only the dword 1 turns it on.
inline bool staging_switch_on() {
  std::uint32_t value = 0;
  return read_machine_dword(staging_switch_key, staging_switch_value, &value) == read_success && value == 1;
}

}  // namespace hlv::registry
