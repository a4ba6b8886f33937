// zrnctl sync [URL...] [--forget-others] [--dry-run]: a forced synchronisation, on this
// thread, of the given stores or of every stored one, and what it changed in the settings
// store. Naming stores forgets the stored ones not named, so that needs --forget-others.
#include <algorithm>
#include <map>
#include <set>

#include "src/util/store_url.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/endpoint_variables.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/outcomes.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

using web::json::value;

// The option parser writes into this while parsing, and the command's callback reads it
// afterwards. An empty `urls` means every stored store, not no store.
struct sync_request {
  std::vector<std::string> urls;  // as typed
  bool forget_others = false;
  bool dry_run = false;
};

// A copy detached from the settings: force_sync takes one before the module runs and one after,
// and compares the two. Being keyed by URL, it also gives the stores in URL order, which is the
// order plan_sync lists them in.
std::map<std::string, bool> claims_by_url(const settings_view& settings) {
  std::map<std::string, bool> result;
  for (const auto& store : settings.stores()) result[store.url] = store.claims_app_settings;
  return result;
}

// The form in which the module stores and compares stores, so that any spelling of a stored
// store names it.
std::string normal_form(const std::string& url) {
  return to_utf8(ZRNConfigManager::normalised_store_url(to_wide(url)));
}

// The separator is chosen by whether anything was written yet, so the first URL gets none: two
// URLs a and b give "a, b", and an empty list gives an empty text.
std::string listed(const std::vector<std::string>& urls) {
  std::string text;
  for (const auto& url : urls) text += (text.empty() ? "" : ", ") + url;
  return text;
}

// The stores to fetch (the named ones, or every stored one) and the stored ones that the
// synchronisation forgets because they are not named. Refuses, before anything is asked,
// to forget a store the user did not say to forget.
struct sync_plan {
  // Both lists hold normal forms, not the user's spellings: the named URLs are converted, and the
  // stored ones are the keys of the map.
  std::vector<std::string> fetched;
  std::vector<std::string> forgotten;
};

// The real run and the dry run both plan here, so a dry run refuses exactly what the real one
// would. With a, b and c stored and only a named, `fetched` is a and `forgotten` is b and c;
// without --forget-others that throws, and the caller never gets a plan.
sync_plan plan_sync(report& out, const sync_request& request, const std::map<std::string, bool>& stored) {
  sync_plan plan;
  std::set<std::string> named;
  // insert().second is false for a store already named, so one given twice in different spellings
  // is fetched once. The order in which the stores were first named is kept.
  for (const auto& url : request.urls)
    if (named.insert(normal_form(url)).second) plan.fetched.push_back(normal_form(url));
  if (request.urls.empty())
    for (const auto& entry : stored) plan.fetched.push_back(entry.first);
  // The test for an empty request matters: without URLs `named` is empty too, and every stored
  // store would otherwise count as left out.
  for (const auto& entry : stored)
    if (!request.urls.empty() && !named.count(entry.first)) plan.forgotten.push_back(entry.first);
  if (!plan.forgotten.empty() && !request.forget_others) {
    // The list is put in the report's fields before the throw, since nothing after it in this
    // function runs.
    value list = value::array();
    for (std::size_t i = 0; i < plan.forgotten.size(); ++i) list[i] = value::string(plan.forgotten[i]);
    out.fields()["not_named"] = list;
    throw usage_error("refusing to forget " + std::to_string(plan.forgotten.size()) + " stored " +
                      (plan.forgotten.size() == 1 ? "store" : "stores") + " not named: " + listed(plan.forgotten) +
                      "; name them too, give --forget-others to forget them, or run 'zrnctl sync' alone");
  }
  return plan;
}

// Makes the plan from the stored settings and describes it without calling HlvForceSync. When
// there is no settings store yet, the map of stored stores is empty: named URLs show as not
// stored, and a request without URLs has nothing to do.
int dry_run(report& out, const sync_request& request) {
  const std::optional<settings_view> settings = settings_view::open_existing();
  const std::map<std::string, bool> stored = settings ? claims_by_url(*settings) : std::map<std::string, bool>{};
  const sync_plan plan = plan_sync(out, request, stored);
  out.line("a synchronisation would (nothing is changed now):");
  value list = value::array();
  std::size_t i = 0;
  // Writes one store both as a line and as an item of the list. The index `i` is shared by the two
  // loops below, so the stores to forget follow the fetched ones instead of overwriting them.
  auto add = [&](const std::string& url, const std::string& action, const std::string& detail) {
    out.line("  " + url + ": " + action + " (" + detail + ")");
    value item = value::object();
    item["url"] = value::string(url);
    item["action"] = value::string(action);
    item["stored"] = value::boolean(stored.count(url) != 0);
    list[i++] = item;
  };
  for (const auto& url : plan.fetched)
    add(url, "fetch", stored.count(url) ? "stored: kept when the service answers, forgotten when it refuses it"
                                        : "not stored yet: stored when the service answers");
  for (const auto& url : plan.forgotten) add(url, "forget", "stored, not named");
  if (plan.fetched.empty() && plan.forgotten.empty()) out.line("  nothing: no stores are stored");
  out.fields()["dry_run"] = value::boolean(true);
  out.fields()["stores"] = list;
  // A missing settings store and a flag that is not set both count as off, the same as a flag that
  // is false. The plan is still printed, but the command finishes with the module's
  // feature_disabled code.
  const std::optional<bool> flag = settings ? settings->module_feature_flag() : std::nullopt;
  if (!flag || !*flag) {
    out.problem("the configuration manager is off: a synchronisation would change nothing");
    return out.finish(ZRNConfigManager::codes::feature_disabled);
  }
  return out.finish(ZRNConfigManager::codes::success);
}

// What became of a store in the synchronisation, in words.
std::string fate_of(const store_result& r, bool claims, const std::string& app_settings) {
  // The order of the tests matters. A store can be "kept" because its fetch failed, so failure is
  // asked before the plain "kept" at the end; and "applied" is asked before `claims`, whose branch
  // words the claim as not applied.
  if (r.outcome == "forgotten")
    return r.reason == "not named" ? "forgotten: not named"
                                   : "forgotten: the service no longer serves it" +
                                         (r.http_status ? " (HTTP " + std::to_string(*r.http_status) + ")" : "");
  if (store_failed(r))
    return (r.outcome == "kept" ? "kept as stored, not synchronised: " : "not stored: ") + cause_of(r) +
           (r.outcome == "kept" && claims ? "; it still claims the app settings" : "");
  if (r.outcome == "applied") return "synchronised, claims app settings (applied)";
  if (claims)
    return "synchronised, claims app settings (" +
           std::string(app_settings == "reset" ? "not applied: more than one store claims them" : "not applied") + ")";
  return r.outcome == "kept" ? "kept" : "synchronised";
}

// Checks the endpoints and the plan before the module is called, so a refusal leaves the stores as
// they were. After the call, the words come from the module's own record of the operation together
// with the claims before and after it.
int force_sync(report& out, const sync_request& request) {
  if (request.dry_run) return dry_run(out, request);
  require_usable_endpoints(out);
  const settings_view settings = settings_view::open();
  // This has to be read before the call: afterwards a store that was removed is no longer in the
  // settings, and its earlier claim could not be looked up.
  const std::map<std::string, bool> before = claims_by_url(settings);
  const sync_plan plan = plan_sync(out, request, before);

  std::vector<ZRNConfigManager::wide_string> wide;
  for (const auto& url : plan.fetched) wide.push_back(to_wide(url));
  // The pointers are taken only once `wide` is complete, because a growing vector moves its
  // strings and would leave earlier pointers dangling. `wide` must also stay unchanged until
  // HlvForceSync returns.
  std::vector<const zrn_wchar*> pointers;
  for (const auto& url : wide) pointers.push_back(url.c_str());
  int code;
  {
    // The block ends the note's life as soon as the call returns, before any result line is
    // written.
    progress_note note("synchronising " + std::to_string(wide.size()) + (wide.size() == 1 ? " store" : " stores"));
    code = HlvForceSync(static_cast<int>(pointers.size()), pointers.data());
  }
  if (code == ZRNConfigManager::codes::feature_disabled) return out.finish(code);

  const std::map<std::string, bool> after = claims_by_url(settings);
  const std::optional<operation_result> record = last_operation("synchronisation");
  // With its stores' failures on stderr, stdout must not read as a success of the whole.
  const std::size_t total = record ? record->stores.size() : 0;
  const std::size_t failed =
      record ? std::count_if(record->stores.begin(), record->stores.end(), store_failed) : 0;
  const std::string which = request.urls.empty() ? "stored" : "given";
  if (failed == 0) out.line("synchronised the " + which + " stores:");
  else out.problem("the synchronisation failed for " + std::to_string(failed) + " of the " + std::to_string(total) + " " +
                   which + " stores:");
  if (total == 0) out.line("  (no stores are stored)");
  value list = value::array();
  std::vector<store_result> results;
  // Without a record the loop below does not run, so `results` stays empty and the exit status is
  // worked out from the module's code alone.
  const std::string app_settings = record ? record->app_settings : "unchanged";
  for (std::size_t i = 0; record && i < record->stores.size(); ++i) {
    const store_result& r = record->stores[i];
    // The claim stored now counts; a store that is no longer stored falls back to its claim from
    // before. The `&&` belongs to the last branch only. The list's claims_app_settings looks at
    // the present state alone, so it is false for a store that is gone.
    const bool claims = after.count(r.store) ? after.at(r.store) : before.count(r.store) && before.at(r.store);
    const std::string fate = fate_of(r, claims && r.outcome != "forgotten", app_settings);
    if (store_failed(r)) out.problem("  " + r.store + ": " + fate);
    else out.line("  " + r.store + ": " + fate);
    value item = result_json(r);
    item["claims_app_settings"] = value::boolean(after.count(r.store) && after.at(r.store));
    item["text"] = value::string(fate);
    list[i] = item;
    results.push_back(r);
  }
  std::string claimant;
  for (const auto& [url, claims] : after)
    if (claims) claimant = claimant.empty() ? url : std::string();
  // The module applies the stored claimant's settings again whether or not its fetch came
  // through: only a fetched claimant's are news.
  const store_result* claimant_result = record && !claimant.empty() ? record->find(claimant) : nullptr;
  if (app_settings == "applied" && claimant_result && !store_failed(*claimant_result))
    out.line("app settings: from " + claimant);
  else if (app_settings == "applied")
    out.problem("app settings: still those of " + (claimant.empty() ? "the stored claimant" : claimant) +
                ", as stored before: it was not synchronised");
  else if (app_settings == "reset")
    out.problem("app settings: reset: the client uses its default settings");
  out.fields()["stores"] = list;
  out.fields()["app_settings"] = value::string(app_settings);
  out.fields()["module_code"] = value::number(code);
  add_hints(out, results);
  return out.finish(exit_status(code, results));
}

}  // namespace

void add_sync_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("sync", "Synchronise the given stores, or every stored one, now");
  // The options keep references into this object, and parsing happens after this function has
  // returned. The callback's copy of the shared pointer keeps it alive until then.
  auto request = std::make_shared<sync_request>();
  command->add_option("URL", request->urls,
                      "stores to synchronise, in any spelling of their URL (default: every stored store)")
      ->check(store_url());
  command->add_flag("--forget-others", request->forget_others,
                    "forget the stored stores not named (without it, naming stores that leave some out is refused)");
  command->add_flag("--dry-run", request->dry_run, "say what would be fetched, kept and forgotten, and change nothing");
  command->footer(
      "Stores the service no longer serves are removed, and the one store that claims the app\n"
      "settings is applied again. Stored stores left out of the URLs given are forgotten, so\n"
      "naming some but not all of them is refused unless --forget-others says to.\n\n"
      "Examples:\n  zrnctl sync\n  zrnctl sync --dry-run a.example.org\n"
      "  zrnctl sync --forget-others a.example.org https://b.example.org");
  // Runs once the command line has been parsed and the URLs have passed their check. `state` is
  // captured by reference, so it must outlive the parsing.
  command->callback([&state, request] { run_command(state, "sync", [&](report& out) { return force_sync(out, *request); }); });
}

}  // namespace zrnctl
