// The endpoint variables, checked by the module's own rule before a command asks the
// service, so that the user learns which variable is wrong and why rather than a bare 1.
#pragma once

#include "tools/zrnctl/report.h"

namespace zrnctl {

// Throws command_failure (1) naming HLV_PRODUCTION_URL, or HLV_STAGING_URL while the staging
// switch is on, when it is set to a value the module refuses; a refused staging value with
// the switch off, which nothing asks, is only a warning.
void require_usable_endpoints(report& out);

}  // namespace zrnctl
