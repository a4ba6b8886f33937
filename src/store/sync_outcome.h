// What one synchronisation did for the schedule of the next periodic one: whether it brought
// any store up to date, and any wait the service asked for.
//
// The schedule is the client's, not a store's: the last sync moves when any store's answer
// passed its checks and was recorded, and the next periodic synchronisation asks every store
// again. So a synchronisation fails for the schedule only when no store was brought up to
// date: no answer, a 429 or 503, an answer that failed its checks (no signature, a bad one,
// outside its window or older than the stored one, no key to check it with), or one that
// could not be recorded. Each such store keeps its stored block and claim. A store that
// every deployment refused is settled (the synchronisation forgets it) and counts neither
// way, so a synchronisation of refused stores alone schedules nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zrn/payload.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

struct sync_outcome {
  int stores_asked = 0;
  int stores_synchronised = 0;           // answered, passed the checks, recorded: 0 or 10
  int stores_refused = 0;                // refused by every deployment asked
  std::vector<std::string> retry_after;  // the Retry-After texts of 429 and 503 answers

  // One store's result: the fetch's code and the last answer it saw.
  void add(int code, const payload& answer) {
    ++stores_asked;
    if (code == codes::success || code == codes::no_claimant)
      ++stores_synchronised;
    else if (answer.fetch_status == -1)
      ++stores_refused;
    if (!answer.retry_after.empty()) retry_after.push_back(answer.retry_after);
  }
  bool failed_for_schedule() const { return stores_synchronised == 0 && stores_asked > stores_refused; }

  // The longest wait that the Retry-After values ask for at `now` (UTC seconds), each traced;
  // none when no value reads.
  std::optional<std::int64_t> longest_retry_after(std::int64_t now) const;
};

}  // namespace ZRNConfigManager
