// zrnctl bootstrap --email EMAIL | --store URL: fetch, verify, store and apply the
// configuration of the e-mail's stores or of one store, and say for each store what became
// of it and why.
#include "src/util/store_url.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/endpoint_variables.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/outcomes.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

namespace codes = ZRNConfigManager::codes;
using web::json::value;

// What became of one store, in words, from its record and whether it claims the settings.
std::string fate_of(const store_result& r, bool claims, int module_code) {
  // A store can be kept and still have failed, so failure is tested before any outcome: its stored
  // copy stays, and the text gives the cause instead of calling it already stored.
  if (store_failed(r)) return (r.outcome == "kept" ? "kept as stored: " : "not stored: ") + cause_of(r);
  // With several claimants the whole set is judged together, so this comes before the single
  // outcomes: a store that claims nothing is reported as not stored too.
  if (module_code == codes::several_claimants)
    return claims ? "claims app settings: not stored, another store claims them too"
                  : "not stored: the stores conflict over the app settings";
  if (r.outcome == "applied") return "claims app settings (stored and applied)";
  if (r.outcome == "kept") return claims ? "claims app settings (already stored and applied)" : "fetched (already stored)";
  if (r.outcome == "stored") return claims ? "claims app settings (stored, not applied)" : "fetched (stored)";
  // A record without a code of its own falls back to the code of the whole call.
  return "not stored: " + code_text(r.code.value_or(module_code));
}

// The record's entry for `url`, or one that says the module recorded nothing of it.
store_result result_for(const std::optional<operation_result>& record, const std::string& url, int module_code) {
  // The entry is returned as a copy, so it stays valid after the record is gone.
  if (record)
    if (const store_result* found = record->find(url)) return *found;
  store_result none;
  none.store = url;
  none.outcome = "not_stored";
  // These three codes speak of the set of stores, not of a failure of this one, so the code stays
  // empty and fate_of falls back to module_code. Any other code becomes the store's own.
  if (module_code != codes::success && module_code != codes::no_claimant && module_code != codes::several_claimants)
    none.code = module_code;
  return none;
}

// Each pair holds a store's result and whether it claims the app settings. The same fate text goes
// to the line for the user and to the JSON item, so the two cannot disagree.
int report_stores(report& out, int module_code, const std::vector<std::pair<store_result, bool>>& stores) {
  value list = value::array();
  std::vector<store_result> results;
  for (std::size_t i = 0; i < stores.size(); ++i) {
    const auto& [result, claims] = stores[i];
    const std::string fate = fate_of(result, claims, module_code);
    if (store_failed(result)) out.problem("  " + result.store + ": " + fate);
    else out.line("  " + result.store + ": " + fate);
    value item = result_json(result);
    item["claims_app_settings"] = value::boolean(claims);
    item["text"] = value::string(fate);
    list[i] = item;
    results.push_back(result);
  }
  out.fields()["stores"] = list;
  // After a bootstrap by e-mail this field already holds the code of the discovery; the
  // bootstrap's code replaces it.
  out.fields()["module_code"] = value::number(module_code);
  add_hints(out, results);
  return exit_status(module_code, results);
}

// Runs discovery first and hands its stores to the module in one call. A discovery that did not
// succeed ends the command here, since discover has already filled in the report.
int bootstrap_by_email(report& out, const std::string& email) {
  zrn_store_set found;
  int code = discover(out, email, found);
  if (code != codes::success) return out.finish(code);
  zrn_store_map stores;
  // Each store starts at 0, not claiming; after the call below the value 1 is read as a claim.
  for (const auto& url : found) stores[url] = 0;
  {
    // The inner block ends the note's life before any result is reported.
    progress_note note("fetching the configuration of " + std::to_string(stores.size()) + " stores");
    code = HlvBootstrapConfigStoreByEmail(to_wide(email).c_str(), &stores);
  }
  if (code == codes::feature_disabled) return out.finish(code);
  const std::optional<operation_result> record = last_operation("bootstrap_by_email");
  std::vector<std::pair<store_result, bool>> results;
  for (const auto& [wide_url, claims] : stores) results.emplace_back(result_for(record, to_utf8(wide_url), code), claims == 1);
  out.line(std::to_string(stores.size()) + (stores.size() == 1 ? " store" : " stores") + " of " + email + ":");
  return out.finish(report_stores(out, code, results));
}

int bootstrap_by_store(report& out, const std::string& url) {
  int code;
  {
    progress_note note("fetching the configuration of " + url);
    code = HlvBootstrapConfigStoreByStore(to_wide(url).c_str());
  }
  if (code == codes::feature_disabled) return out.finish(code);
  // The record is searched by the normalised URL, as what the user typed may be spelled
  // differently.
  const std::string normal = to_utf8(ZRNConfigManager::normalised_store_url(to_wide(url)));
  const std::optional<operation_result> record = last_operation("bootstrap_by_store");
  store_result result = result_for(record, normal, code);
  // This call returns no map of claims, so the claim is derived from the code. With success and
  // the outcome "applied" the store claims the settings; with no_claimant and "stored" it does
  // not, and a store that did not fail reads "fetched (stored)".
  return out.finish(report_stores(out, code, {{result, code == codes::success || code == codes::several_claimants}}));
}

}  // namespace

void add_bootstrap_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("bootstrap", "Fetch and apply the configuration of an e-mail's stores or of one store");
  // The callback runs after this function has returned, so the option values live in shared
  // pointers that it copies.
  auto email = std::make_shared<std::string>();
  auto store = std::make_shared<std::string>();
  auto* by_email = command->add_option("--email", *email, "discover the address's stores and bootstrap them together")
                       ->check(email_address());
  auto* by_store = command->add_option("--store", *store, "bootstrap this one store")->check(store_url());
  by_email->excludes(by_store);
  command->require_option(1);
  command->footer(
      "Each store is reported with what became of it and, when it failed, why. The exit status\n"
      "is the module's code, or, when that is 0, the code of the first store that failed.\n\n"
      "Examples:\n  zrnctl bootstrap --email ada@example.org\n  zrnctl bootstrap --store https://store.example.org");
  command->callback([&state, email, store] {
    run_command(state, "bootstrap", [&](report& out) {
      // Endpoints are checked before the settings store is opened, so a refused variable ends the
      // command first.
      require_usable_endpoints(out);
      settings_view::open();
      if (!email->empty()) out.fields()["email"] = value::string(*email);
      // One option is required and check_email refuses an empty address, so an empty e-mail means
      // that --store was given.
      return email->empty() ? bootstrap_by_store(out, *store) : bootstrap_by_email(out, *email);
    });
  });
}

}  // namespace zrnctl
