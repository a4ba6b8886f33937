// Synchronisation of every known store: fetch again, keep what answered, forget what the
// service refused or the caller no longer lists, and settle the one claimant.
#include <exception>

#include "src/base/tracing.h"
#include "src/outside/settings_extensions.h"
#include "src/outside/settings_interface.h"
#include "src/store/app_settings_applier.h"
#include "src/store/block_writes.h"
#include "src/store/settled_writes.h"
#include "src/store/store_engine.h"
#include "src/store/store_url_normalisation.h"
#include "src/store/sync_outcome.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

int store_engine::list_stored_stores(std::set<wide_string>* stores) {
  ZRN_TRACE(4, config_store_manager, 150, "listing the stored stores");
  int count = 0;
  int code = settings().GetSubPathCount(Settings::selectors::blocks, Settings::names::store_block_list, &count);
  ZRN_TRACE(3, config_store_manager, 151, "store blocks listed with code {0:d}: {1:d} blocks", code, count);
  if (code == 0) {
    for (int index = 0; index < count; ++index) {
      wide_string block_name;
      code = settings().GetSubPath(Settings::selectors::blocks, Settings::names::store_block_list, index,
                                        &block_name);
      if (code != 0) continue;
      ZRN_TRACE(3, config_store_manager, 152, "stored block {0:w}", block_name);
      wide_string store_url;
      if (!store_url_from_block_name(block_name, store_url)) continue;
      ZRN_TRACE(3, config_store_manager, 153, "stored store {0:w}", store_url);
      stores->insert(store_url);
    }
  }
  ZRN_TRACE(4, config_store_manager, 154, "stored stores listed with code {0:d}", code);
  return code;
}

int store_engine::sync_stores(operation_context& context, std::set<wide_string>* stores, sync_outcome* outcome) {
  ZRN_TRACE(4, config_store_manager, 155, "synchronising stores");
  // The stores stored before this synchronisation, listed once its first answer is in (the
  // others still on their way): nothing of the synchronisation is written before then.
  std::set<wide_string> stale;
  bool listed = false;
  bool read_stored = false;
  auto list_stored = [&] {
    if (read_stored) return;
    read_stored = true;
    listed = list_stored_stores(&stale) == 0;
    context.outcomes().note_stored_before(stale);
  };
  std::set<wide_string> claimants;
  bool roles_missing = false;
  bool writes_failed = false;
  // A store that was not brought up to date keeps its block, and so the part its stored
  // document claims in the choice, so a passing fault never changes the app settings. Read
  // for such a store only: it counts for no other.
  auto keeps_its_part = [&](const wide_string& store_url, int code) {
    if (!listed) {
      roles_missing = true;
    } else if (stored_claim(store_url)) {
      ZRN_TRACE(3, config_store_manager, 411, "{0:w} not fetched (code {1:d}); it keeps its stored claim", store_url,
                code);
      claimants.insert(store_url);
    }
  };
  // Each store on its own: a block the settings store refuses leaves the others to be written.
  block_writes writes(settings(), Settings::ExtensionsOf(settings()), context, block_writes::on_refusal::keep_going);
  // Fetched side by side; each result is applied here, in the set's order.
  fetch_stores(context, {stores->begin(), stores->end()}, [&](const wide_string& store_url, int code, payload& answer) {
    list_stored();
    stale.erase(store_url);
    if (outcome != nullptr) outcome->add(code, answer);
    if (code == codes::success || code == codes::no_claimant) {
      writes.save(store_url, answer, [&, store_url, code](bool stored) {
        if (stored) {
          if (code == codes::success) claimants.insert(store_url);
          return;
        }
        writes_failed = true;
        keeps_its_part(store_url, code);
      });
      return;
    }
    if (code == codes::settings_not_writable) {
      writes_failed = true;
    } else if (answer.fetch_status == -1) {
      // Only the service's own refusal forgets a store; an outage never does.
      ZRN_TRACE(3, config_store_manager, 156, "service refused {0:w} (code {1:d}); its stored configuration is removed",
                store_url, code);
      // After the blocks settled before it: another spelling of the URL may name the same block.
      writes.flush();
      if (remove_store(store_url))
        context.outcomes().note_forgotten(store_url, true);
      else
        writes_failed = true;
      return;
    }
    keeps_its_part(store_url, code);
  },
  // What is settled is written while the next answer is on its way, not after the last.
  [&] { writes.flush(); });
  writes.flush();
  list_stored();  // when no store was given
  if (context.cancelled()) {
    // What was settled before the cancellation is stored whole; nothing more is changed.
    ZRN_TRACE(3, config_store_manager, 173, "the synchronisation was cancelled; nothing more is changed");
    return codes::no_answer;
  }
  for (const wide_string& store_url : stale) {
    ZRN_TRACE(3, config_store_manager, 157, "{0:w} is no longer listed; its stored configuration is removed",
              store_url);
    if (remove_store(store_url))
      context.outcomes().note_forgotten(store_url, false);
    else
      writes_failed = true;
  }

  int result = codes::success;
  if (roles_missing) {
    // A store kept its stored part, but that part could not be read: leave the settings.
    ZRN_TRACE(1, config_store_manager, 412, "stored claims could not be read; the app settings are left as they are");
    result = codes::bad_argument;
  } else if (claimants.size() == 1) {
    if (apply_store(context, *claimants.begin()) != 1) writes_failed = true;
    ZRN_TRACE(3, config_store_manager, 158, "{0:w} is the one store that claims the app settings", *claimants.begin());
  } else {
    // None or several: the client falls back to its default settings.
    const int reset = settings().ResetPathMapping(Settings::selectors::managed);
    if (reset != 0) {
      ZRN_TRACE(1, config_store_manager, 421, "the mappings could not be reset (code {0:d})", reset);
      writes_failed = true;
    } else {
      context.outcomes().note_app_settings_reset();
    }
    ZRN_TRACE(1, config_store_manager, 159, "{0:d} stores claim the app settings; the client uses its default settings",
              static_cast<std::int32_t>(claimants.size()));
    if (!claimants.empty()) result = codes::several_claimants;
  }
  note_stored_stores_changed();
  if (writes_failed) {
    ZRN_TRACE(1, config_store_manager, 413, "the settings store refused a write during the synchronisation");
    result = codes::settings_not_writable;
  }
  ZRN_TRACE(4, config_store_manager, 160, "synchronisation ended with code {0:d}", result);
  return result;
}

bool store_engine::stored_claim(const wide_string& store_url) {
  const std::string utf8_url = to_utf8(store_url);
  // A URL with '"' is stored under a name that decodes to another URL: no block stands for it.
  const std::string block_name = block_name_of(utf8_url);
  if (block_name != saved_block_name(utf8_url)) return false;
  bool claims = false;
  return settings().GetBoolean(Settings::selectors::blocks, store_product_path(to_wide(block_name)),
                               Settings::names::claim_flag, &claims, Settings::block_document) == 0 &&
         claims;
}

bool store_engine::remove_store(const wide_string& store_url) {
  const int removed = settings().RemoveBlocks(Settings::selectors::managed, store_url);
  if (removed == 0 || removed == codes::settings_not_found) return true;
  ZRN_TRACE(1, config_store_manager, 414, "blocks of {0:w} could not be removed (code {1:d})", store_url, removed);
  return false;
}

int store_engine::bootstrap_config_store(std::set<wide_string>* stores) {
  operation_context context = caller_context(operation_kind::synchronisation);
  return context.finish(bootstrap_config_store(context, stores));
}

int store_engine::bootstrap_config_store(operation_context& context, std::set<wide_string>* stores) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());
  ZRN_TRACE(4, config_store_manager, 161, "synchronisation of the given stores requested");
  if (!shell_.is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 162, "feature flag is off; nothing synchronised");
    ZRN_TRACE(4, config_store_manager, 163, "synchronisation of the given stores ended: feature disabled");
    return codes::feature_disabled;
  }
  if (!active_endpoints_usable()) return codes::bad_argument;
  int result = codes::bad_argument;
  if (stores == nullptr) {
    ZRN_TRACE(3, config_store_manager, 164, "no store set given; nothing synchronised");
  } else {
    try {
      // Compared, fetched and stored in one spelling per store, so that another spelling of a
      // stored store keeps it. Every store not listed is forgotten, so a list holding a text
      // that cannot be a store URL is refused whole rather than half applied.
      std::set<wide_string> normalised;
      bool acceptable = true;
      for (const wide_string& given_url : *stores) {
        wide_string store_url;
        acceptable = normalise_store_url(given_url, store_url);
        if (!acceptable) break;
        normalised.insert(std::move(store_url));
      }
      if (acceptable) {
        result = sync_stores(context, &normalised);
      } else {
        ZRN_TRACE(1, config_store_manager, 417, "a given store URL cannot be a store URL; nothing synchronised");
      }
    } catch (const std::exception& error) {
      ZRN_TRACE(1, config_store_manager, 165, "synchronisation of the given stores failed: {0:s}",
                std::string(error.what()));
      result = codes::bad_argument;
    }
  }
  ZRN_TRACE(4, config_store_manager, 166, "synchronisation of the given stores ended with code {0:d}", result);
  return result;
}

int store_engine::bootstrap_config_store() {
  operation_context context = caller_context(operation_kind::synchronisation);
  return context.finish(bootstrap_config_store(context));
}

int store_engine::bootstrap_config_store(operation_context& context) {
  if (!context.open()) return codes::bad_argument;
  const settled_writes settled(settings());
  return sync_stored_stores(context, nullptr);
}

int store_engine::sync_stored_stores(operation_context& context, sync_outcome* outcome) {
  ZRN_TRACE(4, config_store_manager, 167, "synchronisation of the known stores requested");
  if (!shell_.is_feature_flag_enabled()) {
    ZRN_TRACE(3, config_store_manager, 168, "feature flag is off; nothing synchronised");
    ZRN_TRACE(4, config_store_manager, 169, "synchronisation of the known stores ended: feature disabled");
    return codes::feature_disabled;
  }
  // Not even listed: a synchronisation that can ask no deployment must change nothing.
  if (!active_endpoints_usable()) return codes::bad_argument;
  int result = codes::bad_argument;
  try {
    std::set<wide_string> stored;
    result = list_stored_stores(&stored);
    // The listing's result is the answer; the synchronisation reports through its traces,
    // but for a cancellation, after which it did not do what the listing promised.
    if (result == codes::success && sync_stores(context, &stored, outcome) == codes::no_answer && context.cancelled())
      result = codes::no_answer;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 170, "synchronisation of the known stores failed: {0:s}",
              std::string(error.what()));
  } catch (...) {
    ZRN_TRACE(1, config_store_manager, 172,
              "synchronisation of the known stores failed with something other than a standard exception");
  }
  ZRN_TRACE(4, config_store_manager, 171, "synchronisation of the known stores ended with code {0:d}", result);
  return result;
}

}  // namespace ZRNConfigManager
