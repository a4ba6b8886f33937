// A process that loads the module's code the way a client does, sends one statement of each
// level and prints the production store lookup URL. The environment test runs it with
// HLV_TRACE and the endpoint variables set, since they are read while the module loads.
//
// With the argument "operations" it then runs every operation that asks the service, on a
// settings store holding one applied claimant, and prints one JSON line: each operation's
// code, how many requests were made, and whether the settings store is as it was.
#include <cpprest/json.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "src/base/tracing.h"
#include "src/outside/settings_interface.h"
#include "src/store/service_endpoint.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "zrn/config_store_manager.h"
#include "zrn/requester.h"

namespace {

using ZRNConfigManager::to_utf8;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;

// Every request the manager makes passes here on its way to the real transport.
class counting_requester final : public ZRNConfigManager::IRequester {
 public:
  ZRNConfigManager::payload query_async(web::uri uri) override {
    ++count;
    return inner.query_async(std::move(uri));
  }
  std::atomic<int> count{0};

 private:
  ZRNConfigManager::config_requester inner;
};

const std::string kept_store = "https://kept.example:443";

// Everything the operations could change, as one text.
std::string settings_snapshot(Settings::SettingsInterface* settings) {
  std::string text;
  std::vector<Settings::SettingsInterface::BlockRecord> blocks;
  text += "blocks " + std::to_string(settings->ListBlocks(&blocks));
  for (const auto& block : blocks) text += "|" + to_utf8(block.name) + "=" + to_utf8(block.json_text);
  std::vector<std::pair<int, wide_string>> mappings;
  text += " mappings " + std::to_string(settings->ListPathMappings(&mappings));
  for (const auto& [category, path] : mappings) text += "|" + std::to_string(category) + "=" + to_utf8(path);
  for (const char16_t* name : {Settings::names::last_sync, Settings::names::next_attempt}) {
    wide_string value;
    text += " value " + std::to_string(settings->GetString(Settings::selectors::module_values,
                                                           Settings::names::module_values, name, &value));
  }
  wide_string key;
  text += " key " + std::to_string(settings->GetPublicKey(Settings::selectors::managed, &key));
  return text;
}

int run_operations() {
  namespace selectors = Settings::selectors;
  Settings::SettingsInterface* settings = Settings::SettingsInterface::GetSettingsSharedObject();
  settings->InitSettingsOrder(Settings::user_settings_first);
  const wide_string block = to_wide(ZRNConfigManager::saved_block_name(kept_store));
  if (settings->SetFeatureFlag(Settings::names::feature_flag, true) != 0 ||
      settings->AddBlockToList(selectors::managed, Settings::scopes::block_list, Settings::names::store_block_list,
                               block, Settings::replace_block,
                               u"{\"tessary\":{\"useForAppConfig\":true,\"appSettings\":{\"windows\":{}}}}") != 0 ||
      settings->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings,
                               ZRNConfigManager::mapped_block_path(block)) != 0) {
    std::fprintf(stderr, "cannot prepare the settings store\n");
    return 2;
  }
  const std::string before = settings_snapshot(settings);

  counting_requester requester;
  ZRNConfigManager::config_store_manager manager(&requester);
  std::set<wide_string> discovered;
  std::map<wide_string, int> by_email{{to_wide(kept_store), 0}};
  std::set<wide_string> forced{to_wide(kept_store)};
  web::json::value codes = web::json::value::object();
  codes["bootstrap_by_store"] = web::json::value::number(manager.bootstrap_config_store_by_store(to_wide(kept_store)));
  codes["discovery"] = web::json::value::number(manager.auto_discovery_by_email(u"ada@kept.example", &discovered));
  codes["bootstrap_by_email"] = web::json::value::number(manager.bootstrap_config_store_by_email(u"ada@kept.example", &by_email));
  codes["forced_sync"] = web::json::value::number(manager.bootstrap_config_store(&forced));
  codes["stored_sync"] = web::json::value::number(manager.bootstrap_config_store());
  codes["periodic_sync"] = web::json::value::number(manager.run_periodic_sync());

  web::json::value result = web::json::value::object();
  result["codes"] = codes;
  result["requests"] = web::json::value::number(requester.count.load());
  result["settings_unchanged"] = web::json::value::boolean(settings_snapshot(settings) == before);
  std::printf("%s\n", result.serialize().c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  ZRN_TRACE(1, payload, 11, "one {0:d}", 1);
  ZRN_TRACE(2, cloud_config_client, 12, "{0:s} {1:d}", std::string("narrow"), 2);
  ZRN_TRACE(3, config_store_manager, 13, "{0:w} {1:d}", wide_string(u"wide \u00e9"), 3);
  ZRN_TRACE(4, polling_processor, 14, "four");
  std::printf("%s\n", ZRNConfigManager::production_endpoint->store_lookup_url.c_str());
  if (argc > 1 && std::strcmp(argv[1], "operations") == 0) return run_operations();
  return 0;
}
