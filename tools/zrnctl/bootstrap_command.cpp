// zrnctl bootstrap --email EMAIL | --store URL: fetch, verify, store and apply the
// configuration of the e-mail's stores or of one store, and say for each store what became
// of it.
#include <set>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

namespace codes = ZRNConfigManager::codes;

struct store_outcome {
  std::string url;
  std::string outcome;  // "claims app settings", "fetched" or "refused"
  std::string detail;
};

void report_outcomes(report& out, const std::vector<store_outcome>& outcomes) {
  web::json::value list = web::json::value::array();
  std::size_t i = 0;
  for (const auto& o : outcomes) {
    web::json::value item = web::json::value::object();
    item["url"] = web::json::value::string(o.url);
    item["outcome"] = web::json::value::string(o.outcome);
    item["detail"] = web::json::value::string(o.detail);
    list[i++] = item;
    out.line("  " + o.url + ": " + o.outcome + (o.detail.empty() ? "" : " (" + o.detail + ")"));
  }
  out.fields()["stores"] = list;
}

std::set<std::string> stored_urls() {
  std::set<std::string> urls;
  for (const auto& store : settings_view::open().stores()) urls.insert(store.url);
  return urls;
}

int bootstrap_by_email(report& out, const std::string& email) {
  out.fields()["email"] = web::json::value::string(email);
  const ZRNConfigManager::wide_string wide_email = to_wide(email);
  zrn_store_set found;
  int code;
  {
    progress_note note("discovering the stores of " + email);
    code = HlvAutoDiscoveryByEmail(wide_email.c_str(), &found);
  }
  if (code != codes::success) {
    out.problem("discovery failed for " + email + ": " + code_text(code));
    return out.finish(code);
  }
  zrn_store_map stores;
  for (const auto& url : found) stores[url] = 0;
  {
    progress_note note("fetching the configuration of " + std::to_string(stores.size()) + " stores");
    code = HlvBootstrapConfigStoreByEmail(wide_email.c_str(), &stores);
  }
  if (code == codes::feature_disabled) return out.finish(code);

  const std::set<std::string> stored = stored_urls();
  std::vector<store_outcome> outcomes;
  for (const auto& [wide_url, claims] : stores) {
    const std::string url = to_utf8(wide_url);
    if (claims == 1)
      outcomes.push_back({url, "claims app settings",
                          code == codes::success ? "stored and applied" : "not stored: more than one store claims them"});
    else if (stored.count(url))
      outcomes.push_back({url, "fetched", "stored"});
    else if (code == codes::several_claimants)
      outcomes.push_back({url, "not stored", "the stores conflict over the app settings"});
    else
      outcomes.push_back({url, "refused", "no verified answer; a trace (HLV_TRACE, 'zrnctl trace') shows why"});
  }
  out.line(std::to_string(stores.size()) + (stores.size() == 1 ? " store" : " stores") + " of " + email + ":");
  report_outcomes(out, outcomes);
  return out.finish(code);
}

int bootstrap_by_store(report& out, const std::string& url) {
  int code;
  {
    progress_note note("fetching the configuration of " + url);
    code = HlvBootstrapConfigStoreByStore(to_wide(url).c_str());
  }
  if (code == codes::feature_disabled) return out.finish(code);
  store_outcome outcome{url, "refused", codes::describe(code)};
  if (code == codes::success) outcome = {url, "claims app settings", "stored and applied"};
  if (code == codes::no_claimant) outcome = {url, "fetched", "stored; it does not claim the app settings"};
  if (code == codes::several_claimants)
    outcome = {url, "refused", "another stored store already claims the app settings"};
  report_outcomes(out, {outcome});
  return out.finish(code);
}

}  // namespace

void add_bootstrap_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("bootstrap", "Fetch and apply the configuration of an e-mail's stores or of one store");
  auto email = std::make_shared<std::string>();
  auto store = std::make_shared<std::string>();
  auto* by_email = command->add_option("--email", *email, "discover the address's stores and bootstrap them together")
                       ->check(email_address());
  auto* by_store = command->add_option("--store", *store, "bootstrap this one store")->check(store_url());
  by_email->excludes(by_store);
  command->require_option(1);
  command->footer("Examples:\n  zrnctl bootstrap --email ada@example.org\n  zrnctl bootstrap --store https://store.example.org");
  command->callback([&state, email, store] {
    run_command(state, "bootstrap", [&](report& out) {
      settings_view::open();
      return email->empty() ? bootstrap_by_store(out, *store) : bootstrap_by_email(out, *email);
    });
  });
}

}  // namespace zrnctl
