// What the polling processor's next tick will do, as config_store_manager decides it from
// the settings store: the answer behind can_fire_job_now, with the time it waits for.
#pragma once

#include "zrn/export.h"

#include <cstdint>

namespace ZRNConfigManager {

struct periodic_sync_decision {
  enum kind_t : int {
    off = 0,                   // polling interval 0 or none stored: no periodic synchronisation
    never_synchronised = 1,    // no last sync yet: the first synchronisation is the caller's
    unreadable_last_sync = 2,  // the stored last sync does not parse: not due until rewritten
    due = 3,                   // the tick synchronises the stored stores
    waiting = 4,               // due at due_at: the interval and this success's spread after the last sync
    backing_off = 5,           // due at due_at, after `failures` failed periodic synchronisations
  };
  kind_t kind = off;
  std::int64_t due_at = 0;  // UTC seconds since 1970 (due, waiting, backing_off)
  int failures = 0;         // consecutive periodic synchronisations that reached no store
};

}  // namespace ZRNConfigManager
