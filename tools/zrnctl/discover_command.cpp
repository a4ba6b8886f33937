// zrnctl discover EMAIL: the stores of the e-mail address's domain, as the discovery
// service lists them, or why it could not list them.
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/endpoint_variables.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/outcomes.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"
#include "zrn/return_codes.h"

namespace zrnctl {
namespace {

namespace codes = ZRNConfigManager::codes;
using web::json::value;

// The module folds "the service did not answer" into "no stores found"; the record tells the
// two apart, and a user who cannot reach the service must not be sent to check the address.
bool service_unreachable(const store_result& domain) {
  // A transport error settles it whatever the status. With neither an error nor a status there is
  // no evidence of an unreachable service, and the answer is false.
  if (!domain.transport_error.empty()) return true;
  if (!domain.http_status) return false;
  const int status = *domain.http_status;
  // Server errors, redirects, 408 and 429 say nothing about the domain itself: 503 counts as
  // unreachable, 404 does not.
  return status >= 500 || (status >= 300 && status < 400) || status == 408 || status == 429;
}

}  // namespace

// Calls the module, then reads the record of that same operation to explain a failure. The
// returned code can differ from the "module_code" field, which keeps what the module said.
int discover(report& out, const std::string& email, std::set<ZRNConfigManager::wide_string>& stores) {
  int code;
  {
    progress_note note("discovering the stores of " + email);
    code = HlvAutoDiscoveryByEmail(to_wide(email).c_str(), &stores);
  }
  out.fields()["email"] = value::string(email);
  out.fields()["module_code"] = value::number(code);
  // A disabled feature returns without a problem line or a hint; the caller passes the code to
  // finish.
  if (code == codes::success || code == codes::feature_disabled) return code;
  const std::optional<operation_result> record = last_operation("discovery");
  // Without a record there is no cause to look up, so only the text of the code is given and no
  // hint follows. This test also protects the front() below.
  if (!record || record->stores.empty()) {
    out.problem("discovery failed for " + email + ": " + code_text(code));
    return code;
  }
  const store_result& domain = record->stores.front();
  out.fields()["discovery"] = result_json(domain);
  const std::string cause = cause_of(domain);
  out.problem("discovery of " + domain.store + " failed: " + (cause.empty() ? code_text(code) : cause));
  // This must come before the 404 case and the general hint: a 503 recorded under no_stores_found
  // leaves here as no_answer, while a 404 goes on and keeps its code.
  if (code == codes::no_stores_found && service_unreachable(domain)) {
    out.hint(hint_for(domain));
    return codes::no_answer;
  }
  // An empty status compares unequal to 404, so a record without one gets the general hint.
  if (code == codes::no_stores_found && domain.http_status == 404)
    out.hint("the discovery service does not know the domain " + domain.store + "; check the address");
  else
    out.hint(hint_for(domain));
  return code;
}

void add_discover_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("discover", "List the stores of an e-mail address's domain");
  auto email = std::make_shared<std::string>();
  command->add_option("EMAIL", *email, "the user's e-mail address")->required()->check(email_address());
  command->footer(
      "Exits 3 when the service could not be reached (the module then says 4, no stores found),\n"
      "and 4 when it answered that the domain has no stores.\n\nExample:\n  zrnctl discover ada@example.org");
  // The address is shared with the callback by value because parsing ends after this function has
  // returned.
  command->callback([&state, email] {
    run_command(state, "discover", [&](report& out) {
      require_usable_endpoints(out);
      settings_view::open();
      zrn_store_set stores;
      const int code = discover(out, *email, stores);
      // The list is written whatever the code, so a JSON reader finds "stores" after a failed
      // discovery too.
      value list = value::array();
      std::size_t i = 0;
      for (const auto& store : stores) list[i++] = value::string(to_utf8(store));
      out.fields()["stores"] = list;
      // Only success prints here; discover has already reported the other failures it explains.
      if (code == codes::success) {
        out.line(std::to_string(stores.size()) + (stores.size() == 1 ? " store" : " stores") + " for " + *email + ":");
        for (const auto& store : stores) out.line("  " + to_utf8(store));
      }
      return out.finish(code);
    });
  });
}

}  // namespace zrnctl
