// The periodic schedule the module keeps beside the last sync (the spread, the failed
// periodic synchronisations in a row, the next attempt), each with what it means, and the
// module's own decision about the next periodic synchronisation.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <string>

#include "tools/zrnctl/settings_view.h"
#include "zrn/periodic_sync_decision.h"

namespace zrnctl {

struct schedule_view {
  std::optional<int> spread;               // ten-thousandths of the interval
  std::optional<int> failed_syncs;
  std::optional<std::string> next_attempt;  // "YYYYMMDDTHHMMSS" UTC; none when absent or empty
  ZRNConfigManager::periodic_sync_decision decision;

  // Through the module's exported store manager, which reads the same settings store.
  static schedule_view read(const settings_view& settings);

  std::string spread_text() const;
  std::string failures_text() const;
  std::string next_attempt_text() const;
  std::string decision_text() const;
  // {"spread": n | null, "failed_syncs": n | null, "next_attempt": RFC 3339 | null,
  //  "next_periodic_sync": {"kind": word, "due_at": RFC 3339 | null}}
  web::json::value json() const;
};

// The decision's kind as one word or phrase: "off", "never synchronised", "unreadable last
// sync", "due", "not due", "backing off".
const char* decision_kind_name(ZRNConfigManager::periodic_sync_decision::kind_t kind);

// The kind a decision of the processor's record names ("off", "never_synchronised",
// "unreadable_last_sync", "due", "waiting", "backing_off"); none for another word.
std::optional<ZRNConfigManager::periodic_sync_decision::kind_t> decision_kind_of(const std::string& record_word);

// A spread in ten-thousandths of the interval as a percentage of it, without its sign: "4.2%".
std::string spread_percent(int ten_thousandths);

}  // namespace zrnctl
