// The claimants that get_store_url reports: what is stored, read when asked, and the
// claimants of a conflict that were never stored.
#include <atomic>
#include <cstdint>

#include "src/base/tracing.h"
#include "src/store/store_engine.h"

namespace ZRNConfigManager {

namespace {

// Counts the operations of every manager of the process that stored or forgot a store, so
// that a conflict noted before one of them is never reported after it.
std::atomic<std::uint64_t> stored_stores_changes{0};

}  // namespace

// Operations of one manager may run at once (forced, periodic, first-time), so the sets are
// guarded; the lock covers only the sets themselves, never a request or the settings store.
void store_engine::note_unsaved_claimants(const std::set<wide_string>& unsaved, const std::set<wide_string>& stored) {
  ZRN_TRACE(3, config_store_manager, 419, "{0:d} claimants were not stored: they conflict with {1:d} stored ones",
            static_cast<std::int32_t>(unsaved.size()), static_cast<std::int32_t>(stored.size()));
  std::lock_guard<std::mutex> lock(claimants_lock_);
  unsaved_claimants_ = unsaved;
  stored_claimants_at_conflict_ = stored;
  changes_at_conflict_ = stored_stores_changes.load();
}

void store_engine::note_stored_stores_changed() {
  stored_stores_changes.fetch_add(1);
  std::lock_guard<std::mutex> lock(claimants_lock_);
  unsaved_claimants_.clear();
}

int store_engine::reported_claimants(std::set<wide_string>* claimants) {
  std::set<wide_string> stored;
  const int listed = find_app_config_stores(&stored);
  if (listed != 0) return listed;
  *claimants = stored;
  // A conflict says nothing once stores were stored or forgotten since, here or, as the
  // stored claimants show, by another process.
  std::lock_guard<std::mutex> lock(claimants_lock_);
  if (changes_at_conflict_ == stored_stores_changes.load() && stored == stored_claimants_at_conflict_)
    claimants->insert(unsaved_claimants_.begin(), unsaved_claimants_.end());
  return 0;
}

}  // namespace ZRNConfigManager
