// zrnctl sync [URL...]: a forced synchronisation, on this thread, of the given stores or of
// every stored one, and what it changed in the settings store.
#include <map>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

std::map<std::string, bool> claims_by_url(const settings_view& settings) {
  std::map<std::string, bool> result;
  for (const auto& store : settings.stores()) result[store.url] = store.claims_app_settings;
  return result;
}

int force_sync(report& out, const std::vector<std::string>& given) {
  const settings_view settings = settings_view::open();
  const std::map<std::string, bool> before = claims_by_url(settings);
  std::vector<std::string> urls = given;  // the module brings every spelling to one form
  if (urls.empty())
    for (const auto& entry : before) urls.push_back(entry.first);

  std::vector<ZRNConfigManager::wide_string> wide;
  for (const auto& url : urls) wide.push_back(to_wide(url));
  std::vector<const zrn_wchar*> pointers;
  for (const auto& url : wide) pointers.push_back(url.c_str());
  int code;
  {
    progress_note note("synchronising " + std::to_string(urls.size()) + (urls.size() == 1 ? " store" : " stores"));
    code = HlvForceSync(static_cast<int>(pointers.size()), pointers.data());
  }
  if (code == ZRNConfigManager::codes::feature_disabled) return out.finish(code);

  const std::map<std::string, bool> after = claims_by_url(settings);
  std::map<std::string, std::string> changes;  // url -> what happened to it
  for (const auto& [url, claims] : after)
    changes[url] = std::string(before.count(url) ? "kept" : "stored") + (claims ? ", claims app settings" : "");
  for (const auto& entry : before)
    if (!after.count(entry.first)) changes[entry.first] = "removed";

  web::json::value list = web::json::value::array();
  std::size_t i = 0;
  out.line(given.empty() ? "synchronised the stored stores:" : "synchronised the given stores:");
  if (changes.empty()) out.line("  (no stores are stored)");
  for (const auto& [url, change] : changes) {
    web::json::value item = web::json::value::object();
    item["url"] = web::json::value::string(url);
    item["change"] = web::json::value::string(change.substr(0, change.find(',')));
    item["claims_app_settings"] = web::json::value::boolean(after.count(url) && after.at(url));
    list[i++] = item;
    out.line("  " + url + ": " + change);
  }
  out.fields()["stores"] = list;
  return out.finish(code);
}

}  // namespace

void add_sync_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("sync", "Synchronise the given stores, or every stored one, now");
  auto urls = std::make_shared<std::vector<std::string>>();
  command->add_option("URL", *urls,
                      "stores to synchronise, in any spelling of their URL; stored stores not named are forgotten "
                      "(default: every stored store)")
      ->check(store_url());
  command->footer(
      "Stores the service no longer serves are removed, and the one store that claims the app\n"
      "settings is applied again.\n\nExamples:\n  zrnctl sync\n  zrnctl sync a.example.org https://b.example.org");
  command->callback([&state, urls] { run_command(state, "sync", [&](report& out) { return force_sync(out, *urls); }); });
}

}  // namespace zrnctl
