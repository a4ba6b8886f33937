// The module's unit tests reach the manager's private operations through this friend.
#pragma once

#include "src/store/service_endpoint.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {

// Holds no state: each static method passes its arguments to the manager's method of the same name
// and returns the result untouched. Private members are reachable only while config_store_manager
// names this exact class as a friend, so the two names must change together.
class config_store_manager_internals {
 public:
  using manager = config_store_manager;

  // Passes on the manager's own pointer; nothing is copied here.
  static std::list<ServiceEndpoint*>* active_endpoints(manager& m) { return m.active_endpoints(); }
  static int find_app_config_stores(manager& m, std::set<wide_string>* stores) {
    return m.find_app_config_stores(stores);
  }
  // The answer goes through by reference, so a test sees what the manager wrote to it whatever
  // code comes back.
  static int fetch_store_config(manager& m, const wide_string& url, payload& answer) {
    return m.fetch_store_config(url, answer);
  }
  static int fetch_and_verify(manager& m, CloudConfigClient* client, ServiceEndpoint* endpoint, payload& answer) {
    return m.fetch_and_verify(client, endpoint, answer);
  }
  // The three pointers are handed over unchecked, so a null reaches the manager exactly as a test
  // gave it.
  static int fetch_all_stores(manager& m, std::map<wide_string, int>* stores, std::map<wide_string, payload>* results,
                              std::set<wide_string>* claimants) {
    return m.fetch_all_stores(stores, results, claimants);
  }
  static int list_stored_stores(manager& m, std::set<wide_string>* stores) { return m.list_stored_stores(stores); }
  static int sync_stores(manager& m, std::set<wide_string>* stores) { return m.sync_stores(stores); }
  static int save_config_store_payload(manager& m, const wide_string& url, payload& answer) {
    return m.save_config_store_payload(url, answer);
  }
  static int set_config_store_category_path(manager& m, const wide_string& url) {
    return m.set_config_store_category_path(url);
  }
  static int verify_payload_signature(manager& m, payload& answer, const std::string& key_url) {
    return m.verify_payload_signature(answer, key_url);
  }
  static int fetch_public_key(manager& m, const std::string& key_url, wide_string& key) {
    return m.fetch_public_key(key_url, key);
  }
  static bool record_last_sync(manager& m) { return m.record_last_sync(); }
  // Returns nothing, so a test has to look for its effect elsewhere.
  static void note_unsaved_claimants(manager& m, const std::set<wide_string>& unsaved,
                                     const std::set<wide_string>& stored) {
    m.note_unsaved_claimants(unsaved, stored);
  }
};

}  // namespace ZRNConfigManager
