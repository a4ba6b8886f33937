// Which store's fetch set the polling interval in force. Each successful fetch sets it, to
// one value for a store that claims the app settings and another for any other store, so the
// one in force is the last store fetched's; the settings store keeps no more than the value,
// so the tool tells which kind of store set it and which stored stores are of that kind.
#pragma once

#include <cpprest/json.h>

#include <optional>
#include <string>
#include <vector>

#include "tools/zrnctl/settings_view.h"

namespace zrnctl {

// The values the module writes after a fetch: 6 h for a claimant, 24 h for any other store.
inline constexpr int claimant_fetch_interval_ms = 21600000;
inline constexpr int other_fetch_interval_ms = 86400000;

struct interval_origin {
  enum class kind {
    none,         // no interval: no fetch has succeeded yet
    override,     // the override replaces the service's value
    claimant,     // the last store fetched claimed the app settings
    other_store,  // the last store fetched did not
    unknown,      // a value the module does not write after a fetch
  };
  kind by = kind::none;
  std::vector<std::string> stores;  // the stored stores of that kind, one of which set it

  // "the last store fetched, one that claims the app settings (stored: https://a.example.org:443)
  // (each fetch sets ...)", or empty for none.
  std::string text() const;
  // {"by": "override" | "claimant" | "other_store" | "unknown", "stores": [URL...]}, or null.
  web::json::value json() const;
};

interval_origin origin_of_interval(const std::optional<int>& service_interval, const std::optional<int>& override_interval,
                                   const std::vector<stored_store>& stores);

}  // namespace zrnctl
