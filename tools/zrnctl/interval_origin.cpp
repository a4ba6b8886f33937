/*
 * Works out where the effective polling interval comes from and words it for people and for JSON.
 * Nothing records the origin: it is inferred by comparing the service's interval with the two
 * values a fetch can set, and the stored stores of the matching kind are then listed as
 * candidates.
 */
#include "tools/zrnctl/interval_origin.h"

#include "tools/zrnctl/report.h"

namespace zrnctl {
namespace {

using web::json::value;

std::string listed(const std::vector<std::string>& urls) {
  std::string text;
  // Three URLs read "a, b or c", two read "a or b", and a single one stands alone.
  for (std::size_t i = 0; i < urls.size(); ++i)
    text += (i == 0 ? "" : i + 1 == urls.size() ? " or " : ", ") + urls[i];
  return text;
}

const std::string& fetch_rule() {
  static const std::string rule = "(each fetch sets " + duration_text(claimant_fetch_interval_ms) +
                                  " for a store that claims the app settings, " +
                                  duration_text(other_fetch_interval_ms) + " for any other)";
  return rule;
}

}  // namespace

interval_origin origin_of_interval(const std::optional<int>& service_interval, const std::optional<int>& override_interval,
                                   const std::vector<stored_store>& stores) {
  interval_origin origin;
  // An override wins whatever the service set, so it is tested first and no stores are listed.
  if (override_interval) {
    origin.by = interval_origin::kind::override;
    return origin;
  }
  if (!service_interval) return origin;
  // Past this test the value is one of the two a fetch sets, so the comparison below needs only
  // one of them.
  if (*service_interval != claimant_fetch_interval_ms && *service_interval != other_fetch_interval_ms) {
    origin.by = interval_origin::kind::unknown;
    return origin;
  }
  const bool by_claimant = *service_interval == claimant_fetch_interval_ms;
  origin.by = by_claimant ? interval_origin::kind::claimant : interval_origin::kind::other_store;
  // The value tells the kind of store, not which one, so every stored store of that kind is kept.
  // The list can end up empty.
  for (const stored_store& store : stores)
    if (store.claims_app_settings == by_claimant) origin.stores.push_back(store.url);
  return origin;
}

// Gives an empty string when there is no origin to tell.
std::string interval_origin::text() const {
  switch (by) {
    case kind::none: return {};
    case kind::override: return "the override, until 'zrnctl interval --remove'";
    case kind::unknown: return "a value the module does not set after a fetch " + fetch_rule();
    case kind::claimant:
    case kind::other_store: {
      const std::string which = by == kind::claimant ? "one that claims the app settings"
                                                     : "one that does not claim the app settings";
      return "the last store fetched, " + which + " (" +
             (stores.empty() ? std::string("none such is stored now") : "stored: " + listed(stores)) + ") " +
             fetch_rule();
    }
  }
  return {};
}

// No origin becomes null rather than an object; otherwise "stores" is present even when it is
// empty, as for an override.
value interval_origin::json() const {
  if (by == kind::none) return value::null();
  value document = value::object();
  const char* word = by == kind::override ? "override"
                     : by == kind::claimant ? "claimant"
                     : by == kind::other_store ? "other_store"
                                               : "unknown";
  document["by"] = value::string(word);
  value list = value::array();
  for (std::size_t i = 0; i < stores.size(); ++i) list[i] = value::string(stores[i]);
  document["stores"] = list;
  return document;
}

}  // namespace zrnctl
