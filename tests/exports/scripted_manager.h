// A store manager whose answers the test sets and which records what it was given. Like
// the real one it converts every text it receives to UTF-8 first, so a text the REST SDK
// refuses (an unpaired surrogate) raises inside the manager.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>

#include "src/util/text_conversions.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager::testing {

class scripted_manager : public config_store_manager {
 public:
  scripted_manager() : config_store_manager(static_cast<IRequester*>(nullptr)) {}

  // Answers.
  int code = codes::success;
  bool throws = false;
  wide_string claimant;                // the store whose bootstrap claims the app settings
  wide_string store_url;               // get_store_url's outputs
  wide_string message;
  wide_string last_sync;               // get_last_sync's output
  int service_interval = 21600000;     // get_polling_interval without an override
  std::optional<long> override_value;

  // What the module passed.
  int calls = 0;
  std::string last_text;               // the e-mail or store URL, in UTF-8
  std::map<wide_string, int> map_given;
  std::set<wide_string> set_given;
  const void* set_pointer = nullptr;

  int auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) override {
    enter(&email);
    if (code == codes::success) stores->insert(u"https://found.example:443");
    return code;
  }
  int bootstrap_config_store_by_email(const wide_string& email, std::map<wide_string, int>* stores) override {
    enter(&email);
    map_given = *stores;
    // A disabled feature returns before trying any store, leaving the values as given.
    if (code == codes::feature_disabled) return code;
    for (auto& [url, value] : *stores) value = url == claimant ? 1 : 0;
    return code;
  }
  int bootstrap_config_store_by_store(const wide_string& store) override {
    enter(&store);
    return code;
  }
  int bootstrap_config_store(std::set<wide_string>* stores) override {
    enter(nullptr);
    set_pointer = stores;
    if (stores != nullptr) {
      for (const wide_string& url : *stores) to_utf8(url);
      set_given = *stores;
    }
    return code;
  }
  int bootstrap_config_store() override {
    enter(nullptr);
    return code;
  }
  int get_store_url(wide_string& url, wide_string& text) override {
    enter(nullptr);
    url = store_url;
    text = message;
    return code;
  }
  int get_last_sync(wide_string* text) override {
    enter(nullptr);
    *text = last_sync;
    return code;
  }
  int get_polling_interval(int* interval) override {
    enter(nullptr);
    *interval = override_value ? static_cast<int>(*override_value) : service_interval;
    return code;
  }
  int override_polling_interval(long milliseconds) override {
    enter(nullptr);
    override_value = milliseconds;
    return code;
  }
  int remove_override_polling_interval() override {
    enter(nullptr);
    override_value.reset();
    return code;
  }

 private:
  void enter(const wide_string* text) {
    ++calls;
    if (throws) throw std::runtime_error("scripted failure");
    if (text != nullptr) last_text = to_utf8(*text);
  }
};

}  // namespace ZRNConfigManager::testing
