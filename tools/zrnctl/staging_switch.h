// The machine-wide staging switch, read from the same file and in the same way as the
// module reads it before every fetch.
#pragma once

#include <string>

namespace zrnctl {

struct staging_switch {
  bool on = false;   // only the dword value 1 turns it on
  std::string file;  // HLV_MACHINE_REGISTRY, else the build's default path
};

staging_switch read_staging_switch();

}  // namespace zrnctl
