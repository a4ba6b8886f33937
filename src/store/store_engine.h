// The inside of config_store_manager: every operation of the store manager and the state
// they keep. The exported class (include/zrn/config_store_manager.h) is a shell whose slots
// forward here; the engine calls the manager's operations back through those slots, so a
// subclass that overrides one changes what the engine does.
//
// A caller's operation (a slot of the shell) runs with a context made for it here, ended only
// by the module's unload; the poller's periodic synchronisation with the cancellation of the
// processor that polls the manager. The operations that take an operation_context run with
// that one instead (the facades' do, so that tools read their accounts), passed down
// explicitly to every step. Steps of one store go fetch (any thread), settle (what the answer
// decides: last sync, polling interval, claimant) and apply (store, map, forget), the last two
// on the operation's own thread in the order of its stores.
//
// Threads: as the shell's. Several operations may run at once; the state below is guarded,
// and no lock is held across a request or a settings-store call.
#pragma once

#include <cpprest/json.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "src/base/cancellation.h"
#include "src/operation/operation_context.h"
#include "src/store/service_endpoint.h"
#include "src/store/sync_schedule.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

struct sync_outcome;

// Stores fetched at once by a synchronisation or an e-mail bootstrap: HLV_FETCH_PARALLELISM
// when it is a number from 1 (one after another) to the largest, else the default. Past the
// largest, a burst would open more connections than the transport keeps alive for the next
// one, and a thread more for each.
inline constexpr int default_fetch_parallelism = 8;
inline constexpr int largest_fetch_parallelism = 64;

class store_engine {
 public:
  // For `shell` (whose construction has not finished: nothing of it is called here), keeping
  // the unsaved claimants in the shell's app_config_stores.
  store_engine(config_store_manager& shell, std::set<wide_string>& unsaved_claimants);
  store_engine(const store_engine&) = delete;
  store_engine& operator=(const store_engine&) = delete;
  ~store_engine();

  // The engine of `manager`.
  static store_engine& of(config_store_manager& manager);
  // The engine of `manager` when it is of the module's own type, whose operations are then
  // exactly its engine's; null for a subclass, whose overrides are to be asked through its
  // slots.
  static store_engine* of_own_type(config_store_manager& manager);

  // The requester the default constructor lends the shell, owned here.
  IRequester* own_requester();
  // The cancellation of the periodic synchronisations (run_periodic_sync) from now on: a
  // processor gives its own while it polls this manager, and the unload's once it has stopped.
  // Until one does, the unload's.
  void poll_with(const cancellation_token& cancellation);

  // What the shell's own slots do. The operations among them make their context here.
  int bootstrap_config_store(std::set<wide_string>* stores);
  int bootstrap_config_store();
  int bootstrap_config_store_by_email(const wide_string& email, std::map<wide_string, int>* stores);
  int bootstrap_config_store_by_store(const wide_string& store_url);
  int get_store_url(wide_string& store_url, wide_string& message);
  int auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores);
  int set_polling_interval(long milliseconds);
  int override_polling_interval(long milliseconds);
  int remove_override_polling_interval();
  int get_polling_interval(int* interval);
  int get_last_sync(wide_string* text);
  long calculate_seconds_till_interval(const wide_string& last_sync, long interval);
  int can_fire_job_now();
  int get_feature_flag(bool* enabled);
  int is_feature_flag_enabled();
  web::json::value extract_store_urls(payload& answer);
  int is_app_settings_configured(payload& answer);
  CloudConfigClient* build_client_with_domain(const std::string& base, const std::string& path);
  CloudConfigClient* build_client_with_store(const std::string& base, const std::string& path);
  CloudConfigClient* build_client_signature(const std::string& url);
  periodic_sync_decision decide_periodic_sync();
  int run_periodic_sync();
  int set_config_store_category_path(const wide_string& store_url);

  // The operations on a context of the caller's: the same, but the context is not finished
  // here. A context that has ended is refused (1).
  int bootstrap_config_store(operation_context& context, std::set<wide_string>* stores);
  int bootstrap_config_store(operation_context& context);
  int bootstrap_config_store_by_email(operation_context& context, const wide_string& email,
                                      std::map<wide_string, int>* stores);
  int bootstrap_config_store_by_store(operation_context& context, const wide_string& store_url);
  int auto_discovery_by_email(operation_context& context, const wide_string& email, std::set<wide_string>* stores);
  int run_periodic_sync(operation_context& context);

  // Deployments, claimants and fetches.
  // The deployments to ask, in order; the caller releases the list.
  std::list<ServiceEndpoint*>* active_endpoints();
  // False, traced at level 1, when a deployment to be asked now was named in the environment
  // by a value the module refuses: every operation that would ask it then fails with 1
  // before it reads, writes or sends anything.
  bool active_endpoints_usable();
  // Adds the stored stores whose stored document claims the app settings; 0, or the settings
  // store's code when the stored stores could not be listed.
  int find_app_config_stores(std::set<wide_string>* stores);
  // Fetches and verifies one store and settles it (last sync, polling interval): 0 claims
  // the app settings, 10 does not, settings_not_writable when settling failed, or the failed
  // fetch's code; 3 once the context is cancelled, settling nothing.
  int fetch_store_config(operation_context& context, const wide_string& store_url, payload& answer);
  // fetch_store_config in two steps: the verified answer (safe on several threads at once),
  // then what the answer decides, in order.
  int fetch_store_answer(operation_context& context, const wide_string& store_url, payload& answer);
  int settle_store_answer(operation_context& context, const wide_string& store_url, int fetched, payload& answer);
  // fetch_store_answer of every store, up to fetch_parallelism at once; then, in the given
  // order on the calling thread, the settling and apply(store, code, answer); waiting() while
  // the next answer in order is not in yet (fetch_in_order).
  void fetch_stores(operation_context& context, const std::vector<wide_string>& store_urls,
                    const std::function<void(const wide_string&, int, payload&)>& apply,
                    const std::function<void()>& waiting = {});
  // With `stored_iat`, which reads the "iat" of the configuration stored for the store asked
  // about once an answer has verified: an answer issued before it is a replay, refused like an
  // answer outside its window.
  using stored_iat_read = std::function<std::optional<std::int64_t>()>;
  int fetch_and_verify(operation_context& context, CloudConfigClient* client, ServiceEndpoint* endpoint,
                       payload& answer, const stored_iat_read& stored_iat = {});
  // Asks each active deployment in turn for `segment` under its domain or store lookup path;
  // 0 with `answered` set, the refusing code of a failed check, 1 on reaching a deployment
  // that may not be asked (active_endpoints_usable), or 3 with fetch_status -1 only when
  // every deployment asked refused.
  enum class lookup { domain, store };
  int fetch_from_endpoints(operation_context& context, lookup kind, const std::string& segment, payload& answer,
                           ServiceEndpoint** answered, const stored_iat_read& stored_iat = {});
  // Fetches each store named by the map's keys once, under its normal form; `results` and
  // `claimants` are keyed by that form, the map's values set under the caller's spellings.
  // 0, 10, 12, or settings_not_writable when a fetch could not be settled.
  int fetch_all_stores(operation_context& context, std::map<wide_string, int>* stores,
                       std::map<wide_string, payload>* results, std::set<wide_string>* claimants);

  // Synchronisation.
  int list_stored_stores(std::set<wide_string>* stores);
  // Adds each store's result to `outcome` when given.
  int sync_stores(operation_context& context, std::set<wide_string>* stores, sync_outcome* outcome = nullptr);
  int sync_stored_stores(operation_context& context, sync_outcome* outcome);
  // Forgets a store's blocks; false, traced, when the settings store refused.
  bool remove_store(const wide_string& store_url);
  // Whether the block stored for the store claims the app settings: what
  // find_app_config_stores would find for it.
  bool stored_claim(const wide_string& store_url);

  // Storing and applying.
  // Stores the store's block with its signature: 0, or settings_not_writable with the block
  // as it was before (never a new document without its signature).
  int save_config_store_payload(operation_context& context, const wide_string& store_url, payload& answer);
  // Stores and then applies a claimant: 0, or settings_not_writable (mappings as they were).
  int save_and_apply(operation_context& context, const wide_string& store_url, payload& answer);
  // set_config_store_category_path through the slot, noted in the context's account.
  int apply_store(operation_context& context, const wide_string& store_url);

  // Signature check and key provisioning (src/validation), with the key fetched through the
  // build_client_signature slot; stores checked side by side that miss the key together share
  // one fetch of it.
  int verify_payload_signature(operation_context& context, payload& answer, std::string public_key_url);
  int fetch_public_key(operation_context& context, const std::string& public_key_url, wide_string& key);
  // The key as the operation holds it (operation_context::public_key): read from the settings
  // store the first time, replaced by each key fetched for the operation since.
  int read_held_key(operation_context& context, wide_string& key);

  // Polling bookkeeping.
  // The time of this success, and at the operation's first success its schedule; the time is
  // written again only when it differs from what the operation wrote (context.recorded()).
  bool record_last_sync(operation_context& context);
  // set_polling_interval, unless the operation wrote that interval already; false when refused.
  bool record_polling_interval(operation_context& context, long milliseconds);
  // calculate_seconds_till_interval at `utc_now`.
  long seconds_till_interval(const wide_string& last_sync, long interval, std::int64_t utc_now);
  // The spread, the failure count and the next attempt as stored, each checked: a value
  // that is absent, of the wrong type or out of bounds counts as none (no spread, no failure).
  void read_sync_schedule(long interval, std::int64_t now, sync_schedule::stored_schedule* schedule);
  // A new success of the context's operation: a new spread (a re-spread over the interval
  // unless it is the processor's own success outside a backoff), and the end of any backoff.
  void record_success_schedule(operation_context& context);
  void record_failed_periodic_sync(operation_context& context, const sync_outcome& outcome);

  // The claimants get_store_url reports: the stored stores whose stored document claims the
  // app settings, read when it is asked (whichever manager or process stored them), and the
  // claimants this manager last found in conflict without storing them, until any manager of
  // the process stores or forgets a store, or the stored claimants are no longer those it saw
  // then. Guarded by a lock held only for the sets themselves.
  void note_unsaved_claimants(const std::set<wide_string>& unsaved, const std::set<wide_string>& stored);
  void note_stored_stores_changed();
  // 0 with the claimants to report, or the settings store's code when they cannot be listed.
  int reported_claimants(std::set<wide_string>* claimants);

 private:
  // A caller's operation of `kind`: cancelled only by the unload, its account not kept (the
  // facades run theirs with a context of their own, whose account tools read).
  operation_context caller_context(operation_kind kind);
  int fetch_shared_public_key(operation_context& context, const std::string& public_key_url, wide_string& key);
  int fetch_public_key_now(operation_context& context, const std::string& public_key_url, wide_string& key);

  Settings::SettingsInterface& settings() { return *shell_.settings_store; }

  config_store_manager& shell_;

  std::unique_ptr<config_requester> own_requester_;
  const int fetch_parallelism_;  // stores fetched at once (default_fetch_parallelism, HLV_FETCH_PARALLELISM)

  // The poller's cancellation, under its own lock.
  std::mutex periodic_lock_;
  cancellation_token periodic_cancellation_;

  // The claimant bookkeeping: the shell's app_config_stores holds the unsaved claimants of
  // the last conflict.
  std::mutex claimants_lock_;
  std::set<wide_string>& unsaved_claimants_;
  std::set<wide_string> stored_claimants_at_conflict_;  // the stored claimants they were found beside
  std::uint64_t changes_at_conflict_ = 0;               // and the process's count of store changes then

  // The key fetch that stores verified side by side share.
  struct key_fetch {
    std::mutex lock;  // held for these fields only, never across the fetch
    std::condition_variable finished;
    bool in_flight = false;
    std::string url;              // of the fetch under way
    std::uint64_t completed = 0;  // fetches finished so far
    int code = codes::public_key_unavailable;
    bool cancelled = false;  // the last finished fetch ended with its operation's cancellation
    wide_string key;         // what the last finished fetch got
  } key_fetch_;
};

}  // namespace ZRNConfigManager
