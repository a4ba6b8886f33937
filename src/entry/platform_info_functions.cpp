#include "zrn/platform_info_functions.h"

// Defined here, not inline, so that the class's virtual table and type information are
// emitted once, in the module, for the client's implementations to share.
PlatformSpecificInfoFunctions::PlatformSpecificInfoFunctions() = default;
PlatformSpecificInfoFunctions::PlatformSpecificInfoFunctions(const PlatformSpecificInfoFunctions&) {}
PlatformSpecificInfoFunctions& PlatformSpecificInfoFunctions::operator=(const PlatformSpecificInfoFunctions&) {
  return *this;
}
PlatformSpecificInfoFunctions::~PlatformSpecificInfoFunctions() = default;
