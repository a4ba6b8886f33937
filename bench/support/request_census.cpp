/*
 * Tallies the service's request log by route and compares the tally with the expected one. Store
 * keys also go into a set, so a repeated store shows as fewer distinct keys than requests. Any
 * other route must stay at zero.
 */
#include "bench/support/request_census.h"

#include <set>

namespace zrn_bench {

std::string census_mismatch(const hlv::local_service::service& service, const request_census& expected) {
  request_census received;
  std::size_t other = 0;
  std::set<std::string> stores;
  for (const hlv::local_service::request_record& record : service.requests()) {
    if (record.route == "domain") {
      ++received.domain;
    } else if (record.route == "store") {
      ++received.store;
      stores.insert(record.key);
    } else if (record.route == "publickey") {
      ++received.publickey;
    } else {
      ++other;
    }
  }
  // With two stores expected, requests for keys a and a match the count but leave one key in the
  // set, so the text is returned.
  if (received.domain == expected.domain && received.store == expected.store && stores.size() == expected.store &&
      received.publickey == expected.publickey && other == 0)
    return "";
  auto text = [](const request_census& c) {
    return std::to_string(c.domain) + " domain, " + std::to_string(c.store) + " store, " +
           std::to_string(c.publickey) + " key";
  };
  return "the service received " + text(received) + " requests (" + std::to_string(stores.size()) +
         " stores, " + std::to_string(other) + " others) where " + text(expected) + " were expected";
}

}  // namespace zrn_bench
