/*
 * Reads the production variable and then the staging one by the module's rule, and turns a refused
 * value into an exception or a warning. Production comes first, so its refusal is the one reported
 * when both are wrong.
 */
#include "tools/zrnctl/endpoint_variables.h"

#include "src/util/endpoint_origin.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/staging_switch.h"
#include "tools/zrnctl/text.h"

namespace zrnctl {
namespace {

using ZRNConfigManager::configured_endpoint;

// The parser's problem is worded to follow the variable's name directly.
std::string refusal_text(const char* variable, const configured_endpoint& configured) {
  return std::string(variable) + " " + configured.parsed.problem + " (\"" + shown(configured.value) +
         "\"): set it to https://host[:port], or unset it for the built-in service";
}

}  // namespace

void require_usable_endpoints(report& out) {
  const configured_endpoint production = ZRNConfigManager::read_configured_endpoint(ZRNConfigManager::production_url_variable);
  if (production.set && !production.parsed.problem.empty())
    throw command_failure(unavailable_status, refusal_text(ZRNConfigManager::production_url_variable, production));
  const configured_endpoint staging = ZRNConfigManager::read_configured_endpoint(ZRNConfigManager::staging_url_variable);
  // An unset or accepted staging value returns before the staging switch is read.
  if (!staging.set || staging.parsed.problem.empty()) return;
  const std::string text = refusal_text(ZRNConfigManager::staging_url_variable, staging);
  if (read_staging_switch().on) throw command_failure(unavailable_status, text);
  out.warn(text + "; unused while the staging switch is off");
}

}  // namespace zrnctl
