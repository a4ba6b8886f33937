// The store manager: discovery, bootstrap, synchronisation, app settings and polling
// bookkeeping for one facade. Codes are those of zrn/return_codes.h.
//
// Threads: every operation runs on the caller's thread and blocks it for each query. Calls
// may overlap on one instance; the in-memory set of claimants is guarded, nothing else is
// held across I/O. Operations call one another through the virtual slots, so a subclass
// that overrides a slot changes the behaviour of the others. A caller's operation runs to its
// end; only the module's unload cancels it (it then returns 3 and stores nothing further).
#pragma once

#include <cpprest/json.h>

#include <map>
#include <memory>
#include <set>
#include <string>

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

class store_engine;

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

  // A synchronisation and an e-mail bootstrap fetch their stores side by side, as many at
  // once as HLV_FETCH_PARALLELISM says (default 8, at most 64; 1: one after another), and
  // settle them in their set's order.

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
  // synchronisations that brought no store up to date. Reads the settings store only; never
  // throws.
  virtual periodic_sync_decision decide_periodic_sync();
  // The polling processor's synchronisation: the stored stores, as bootstrap_config_store(),
  // whose result it returns; when no store passed its checks and was recorded, it also
  // schedules the next attempt (backoff, and any Retry-After of the service). Its successes
  // keep the cadence (interval plus up to a tenth) unless they end a backoff; any other
  // success (a bootstrap, a caller's synchronisation) draws the next periodic one anywhere
  // in the interval after it. A caller's synchronisation never waits for the backoff and
  // never adds to it.
  virtual int run_periodic_sync();

 public:
  Settings::SettingsInterface* settings_store;
  IRequester* requester;

 private:
  // The unsaved claimants of the last conflict this manager found (see get_store_url).
  std::set<wide_string> app_config_stores;

 public:
  int max_fetch_attempts;

 protected:
  // The module's own inside of this manager, opaque here: every slot forwards to it.
  std::unique_ptr<store_engine> engine;
};

}  // namespace ZRNConfigManager
