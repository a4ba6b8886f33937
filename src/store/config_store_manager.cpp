// The exported shell of the store manager: each slot forwards to the manager's engine
// (store_engine.h), which calls the other operations back through these slots.
#include "zrn/config_store_manager.h"

#include "src/outside/settings_interface.h"
#include "src/store/store_engine.h"

namespace ZRNConfigManager {

config_store_manager::config_store_manager(IRequester* r)
    : settings_store(Settings::SettingsInterface::GetSettingsSharedObject()),
      requester(r),
      max_fetch_attempts(2),
      engine(std::make_unique<store_engine>(*this, app_config_stores)) {
  settings_store->InitSettingsOrder(Settings::user_settings_first);
}

config_store_manager::config_store_manager() : config_store_manager(nullptr) { requester = engine->own_requester(); }

config_store_manager::~config_store_manager() = default;

int config_store_manager::set_config_store_category_path(const wide_string& store_url) {
  return engine->set_config_store_category_path(store_url);
}

int config_store_manager::bootstrap_config_store(std::set<wide_string>* stores) {
  return engine->bootstrap_config_store(stores);
}

int config_store_manager::bootstrap_config_store() { return engine->bootstrap_config_store(); }

int config_store_manager::bootstrap_config_store_by_email(const wide_string& email,
                                                          std::map<wide_string, int>* stores) {
  return engine->bootstrap_config_store_by_email(email, stores);
}

int config_store_manager::bootstrap_config_store_by_store(const wide_string& store_url) {
  return engine->bootstrap_config_store_by_store(store_url);
}

int config_store_manager::get_store_url(wide_string& store_url, wide_string& message) {
  return engine->get_store_url(store_url, message);
}

int config_store_manager::auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores) {
  return engine->auto_discovery_by_email(email, stores);
}

int config_store_manager::set_polling_interval(long milliseconds) { return engine->set_polling_interval(milliseconds); }

int config_store_manager::override_polling_interval(long milliseconds) {
  return engine->override_polling_interval(milliseconds);
}

int config_store_manager::remove_override_polling_interval() { return engine->remove_override_polling_interval(); }

int config_store_manager::get_polling_interval(int* interval) { return engine->get_polling_interval(interval); }

int config_store_manager::get_last_sync(wide_string* text) { return engine->get_last_sync(text); }

long config_store_manager::calculate_seconds_till_interval(wide_string last_sync, long interval) {
  return engine->calculate_seconds_till_interval(last_sync, interval);
}

int config_store_manager::can_fire_job_now() { return engine->can_fire_job_now(); }

int config_store_manager::get_feature_flag(bool* enabled) { return engine->get_feature_flag(enabled); }

int config_store_manager::is_feature_flag_enabled() { return engine->is_feature_flag_enabled(); }

web::json::value config_store_manager::extract_store_urls(payload& answer) { return engine->extract_store_urls(answer); }

int config_store_manager::is_app_settings_configured(payload& answer) { return engine->is_app_settings_configured(answer); }

CloudConfigClient* config_store_manager::build_client_with_domain(const std::string& base, const std::string& path) {
  return engine->build_client_with_domain(base, path);
}

CloudConfigClient* config_store_manager::build_client_with_store(const std::string& base, const std::string& path) {
  return engine->build_client_with_store(base, path);
}

CloudConfigClient* config_store_manager::build_client_signature(const std::string& url) {
  return engine->build_client_signature(url);
}

periodic_sync_decision config_store_manager::decide_periodic_sync() { return engine->decide_periodic_sync(); }

int config_store_manager::run_periodic_sync() { return engine->run_periodic_sync(); }

}  // namespace ZRNConfigManager
