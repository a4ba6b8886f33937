// The store manager: discovery, bootstrap, synchronisation, app settings and polling
// bookkeeping for one facade. Codes are those of zrn/return_codes.h.
//
// Threads: every operation runs on the caller's thread and blocks it for each query. Calls
// may overlap on one instance; the in-memory set of claimants is guarded, nothing else is
// held across I/O. Operations call one another through the virtual slots, so a subclass
// that overrides a slot changes the behaviour of the others.
#pragma once

#include <cpprest/json.h>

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

#include "zrn/cloud_config_client.h"
#include "zrn/export.h"
#include "zrn/payload.h"
#include "zrn/periodic_sync_decision.h"
#include "zrn/requester.h"
#include "zrn/wide_text.h"

namespace Settings {
class SettingsInterface;
}

namespace ZRNConfigManager {

struct ServiceEndpoint;
struct sync_outcome;
namespace sync_schedule {
struct stored_schedule;
}

class ZRN_API config_store_manager {
 protected:
  // Points the settings store's path mappings at this store's block; 1 when every mapping
  // names it, 0 at the first refused mapping. Callers ignore the result.
  virtual int set_config_store_category_path(const wide_string& store_url);

 public:
  // Borrows `requester`; the caller keeps it alive for the manager's life.
  explicit config_store_manager(IRequester* requester);
  // Creates a requester of its own, released with the manager.
  config_store_manager();
  virtual ~config_store_manager();

  // Every URL a caller passes is compared, fetched and stored in its normal form. A stored
  // store that cannot be fetched for any reason but the service's refusal keeps its stored
  // document and its part in choosing the claimant. A refused settings write fails the
  // operation with settings_not_writable (20), leaving the block or mappings it found.
  // While a deployment to be asked was named in the environment by a value that is not an
  // https origin, every operation below that would ask it fails with 1 before it reads,
  // writes or sends anything.

  // Synchronises exactly the given stores, forgetting the others: 0, 1 (also when a URL
  // cannot be a store URL: nothing is then fetched or forgotten), 8, 12 or 20.
  virtual int bootstrap_config_store(std::set<wide_string>* stores);
  // Synchronises the stored stores: 8, 1 (a refused deployment), or the result of listing
  // them (0 when listed, else the settings store's own code, which the facades drop).
  virtual int bootstrap_config_store();
  // Fetches the stores named by the map's keys; values become 1 for a claimant, else 0,
  // under the caller's spellings. The stored claimant claiming again is no conflict.
  // 0, 1, 8, 10, 12 or 20.
  virtual int bootstrap_config_store_by_email(const wide_string& email, std::map<wide_string, int>* stores);
  // Fetches, verifies, stores and (for the one claimant) applies one store; the stored
  // claimant claiming again is stored and applied afresh:
  // 0, 1, 3, 8, 10, 12, 14, 15, 18, 19 or 20.
  virtual int bootstrap_config_store_by_store(const wide_string& store_url);
  // 0 and the one claimant's URL (whose settings are applied again; 20 when that is
  // refused); 10 when none claims; 12 and the conflict message when several do; 1 when the
  // stored stores cannot be listed. The claimants are the stored ones as they are now, with
  // the unsaved claimants of a conflict this manager found while those stay as they were.
  virtual int get_store_url(wide_string& store_url, wide_string& message);
  // Adds the normalised URLs of the e-mail domain's stores: 0, 1, 4, 8, 14, 15, 18 or 19.
  virtual int auto_discovery_by_email(const wide_string& email, std::set<wide_string>* stores);

  // 1 when stored, 0 when the settings store refused (or the value does not fit 32 bits).
  virtual int set_polling_interval(long milliseconds);
  // 0 when stored, 1 when refused (or the value does not fit 32 bits). Any other value,
  // 0 and negative ones included, is stored as given.
  virtual int override_polling_interval(long milliseconds);
  // 0 when removed, 1 when refused.
  virtual int remove_override_polling_interval();
  // The override, else the service's interval; the settings store's own code of the read:
  // 0, its "not found" (9) when none is stored, its failure code otherwise (the facades
  // report that as 1); 1 for a null pointer.
  virtual int get_polling_interval(int* interval);
  // The settings store's own code of the read, as get_polling_interval (1 for a null
  // pointer); "YYYYMMDDTHHMMSS" in UTC when found.
  virtual int get_last_sync(wide_string* text);
  // Seconds since `last_sync` minus the interval in seconds; LONG_MIN of 32 bits when empty.
  // Throws when the text does not parse.
  virtual long calculate_seconds_till_interval(wide_string last_sync, long interval);
  // 1 when a periodic synchronisation is due: decide_periodic_sync() answers due.
  virtual int can_fire_job_now();

  // 1 when the settings store answered (enabled then holds the flag), 0 otherwise.
  virtual int get_feature_flag(bool* enabled);
  // 1 when the flag is on.
  virtual int is_feature_flag_enabled();
  // The "tessary" -> "serviceUrls" member of a discovery answer, or JSON null when the answer
  // has no value or no such member (a missing member is added to the answer as null).
  // Throws web::json::json_exception when the answer or its "tessary" is not an object;
  // auto_discovery_by_email turns that into 1.
  virtual web::json::value extract_store_urls(payload& answer);
  // 1 when the document carries a non-null "tessary" -> "appSettings".
  virtual int is_app_settings_configured(payload& answer);

  // New clients on the heap; the caller deletes them.
  virtual CloudConfigClient* build_client_with_domain(const std::string& base, const std::string& path);
  virtual CloudConfigClient* build_client_with_store(const std::string& base, const std::string& path);
  virtual CloudConfigClient* build_client_signature(const std::string& url);

  // The periodic schedule, after every slot above so that their order stays as it was.
  // What the next periodic synchronisation waits for: the interval since the last sync
  // (get_polling_interval, get_last_sync, calculate_seconds_till_interval through their
  // slots) plus the spread drawn at that success, or the backoff after periodic
  // synchronisations that reached no store. Reads the settings store only; never throws.
  virtual periodic_sync_decision decide_periodic_sync();
  // The polling processor's synchronisation: the stored stores, as bootstrap_config_store(),
  // whose result it returns; when not one store was reached, it also schedules the next
  // attempt (backoff, and any Retry-After of the service). A caller's synchronisation
  // never waits for that schedule and never adds to it.
  virtual int run_periodic_sync();

 private:
  friend class config_store_manager_internals;  // the module's unit tests

  // The operations below are the module's own: hidden from the shared library's exports.
  ZRN_INTERNAL std::list<ServiceEndpoint*>* active_endpoints();
  // False, traced at level 1, when a deployment to be asked now was named in the environment
  // by a value the module refuses: every operation that would ask it then fails with 1
  // before it reads, writes or sends anything.
  ZRN_INTERNAL bool active_endpoints_usable();

  // Store operations.
  // Adds the stored stores whose stored document claims the app settings; 0, or the settings
  // store's code when the stored stores could not be listed.
  ZRN_INTERNAL int find_app_config_stores(std::set<wide_string>* stores);
  // Fetches and verifies one store and records the fetch (last sync, polling interval):
  // 0 claims the app settings, 10 does not, settings_not_writable when recording failed,
  // or the failed fetch's code.
  ZRN_INTERNAL int fetch_store_config(const wide_string& store_url, payload& answer);
  // fetch_store_config in two steps: the verified answer (safe on several threads at once),
  // then what the answer decides (last sync, polling interval, claimant), in order.
  ZRN_INTERNAL int fetch_store_answer(const wide_string& store_url, payload& answer);
  ZRN_INTERNAL int settle_store_answer(const wide_string& store_url, int fetched, payload& answer);
  // fetch_store_config of every store, up to fetch_parallelism at once; then, in the given
  // order on the calling thread, the settling and apply(store, code, answer).
  ZRN_INTERNAL void fetch_stores(const std::vector<wide_string>& store_urls,
                                 const std::function<void(const wide_string&, int, payload&)>& apply);
  // With `stored_iat`, the "iat" of the configuration stored for the store asked about: an
  // answer issued before it is a replay, refused like an answer outside its window.
  ZRN_INTERNAL int fetch_and_verify(CloudConfigClient* client, ServiceEndpoint* endpoint, payload& answer,
                                    std::optional<std::int64_t> stored_iat = std::nullopt);
  // Asks each active deployment in turn for `segment` under its domain or store lookup path;
  // 0 with `answered` set, the refusing code of a failed check, 1 on reaching a deployment
  // that may not be asked (active_endpoints_usable), or 3 with fetch_status -1 only when
  // every deployment asked refused.
  enum class lookup { domain, store };
  ZRN_INTERNAL int fetch_from_endpoints(lookup kind, const std::string& segment, payload& answer,
                                        ServiceEndpoint** answered,
                                        std::optional<std::int64_t> stored_iat = std::nullopt);
  // Fetches each store named by the map's keys once, under its normal form; `results` and
  // `claimants` are keyed by that form, the map's values set under the caller's spellings.
  // 0, 10, 12, or settings_not_writable when a fetch could not be recorded.
  ZRN_INTERNAL int fetch_all_stores(std::map<wide_string, int>* stores, std::map<wide_string, payload>* results,
                                    std::set<wide_string>* claimants);
  ZRN_INTERNAL int list_stored_stores(std::set<wide_string>* stores);
  // Adds each store's result to `outcome` when given.
  ZRN_INTERNAL int sync_stores(std::set<wide_string>* stores, sync_outcome* outcome = nullptr);
  ZRN_INTERNAL int sync_stored_stores(sync_outcome* outcome);
  // Forgets a store's blocks; false, traced, when the settings store refused.
  ZRN_INTERNAL bool remove_store(const wide_string& store_url);
  // Stores the store's block with its signature: 0, or settings_not_writable with the block
  // as it was before (never a new document without its signature).
  ZRN_INTERNAL int save_config_store_payload(const wide_string& store_url, payload& answer);
  // Stores and then applies a claimant: 0, or settings_not_writable (mappings as they were).
  ZRN_INTERNAL int save_and_apply(const wide_string& store_url, payload& answer);

  // Signature check and key provisioning.
  ZRN_INTERNAL int verify_payload_signature(payload& answer, std::string public_key_url);
  ZRN_INTERNAL int fetch_public_key(const std::string& public_key_url, wide_string& key);
  ZRN_INTERNAL int fetch_public_key_now(const std::string& public_key_url, wide_string& key);

  // Polling bookkeeping.
  ZRN_INTERNAL bool record_last_sync();
  // The spread, the failure count and the next attempt as stored, each checked: a value
  // that is absent, of the wrong type or out of bounds counts as none (no spread, no failure).
  ZRN_INTERNAL void read_sync_schedule(long interval, std::int64_t now, sync_schedule::stored_schedule* schedule);
  // A new success: a new spread, and the end of any backoff.
  ZRN_INTERNAL void record_success_schedule();
  ZRN_INTERNAL void record_failed_periodic_sync(const sync_outcome& outcome);

  // The claimants get_store_url reports: the stored stores whose stored document claims the
  // app settings, read when it is asked (whichever manager or process stored them), and the
  // claimants this manager last found in conflict without storing them, until any manager
  // of the process stores or forgets a store, or the stored claimants are no longer those
  // it saw then. Under this lock, held only for the sets themselves.
  ZRN_INTERNAL void note_unsaved_claimants(const std::set<wide_string>& unsaved, const std::set<wide_string>& stored);
  ZRN_INTERNAL void note_stored_stores_changed();
  // 0 with the claimants to report, or the settings store's code when they cannot be listed.
  ZRN_INTERNAL int reported_claimants(std::set<wide_string>* claimants);

 public:
  Settings::SettingsInterface* settings_store;
  IRequester* requester;

 private:
  std::set<wide_string> app_config_stores;              // unsaved claimants of the last conflict
  std::set<wide_string> stored_claimants_at_conflict;   // the stored claimants it was found beside
  std::uint64_t changes_at_conflict = 0;                // and the process's count of store changes
  mutable std::mutex app_config_stores_mutex;
  std::unique_ptr<config_requester> own_requester;  // set by the default constructor only

 public:
  int max_fetch_attempts;
  // Stores fetched at once by a synchronisation or an e-mail bootstrap: HLV_FETCH_PARALLELISM
  // when set to a positive number, else 8. 1 fetches them one after another.
  int fetch_parallelism;

 private:
  // Stores fetched side by side that miss the key together share one fetch of it.
  struct key_fetch;
  std::unique_ptr<key_fetch> key_fetch_state;
};

}  // namespace ZRNConfigManager
