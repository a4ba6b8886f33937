// What one synchronisation learnt about the service, for the schedule of the next periodic
// one: whether any store was reached, and any wait the service asked for.
#pragma once

#include <string>
#include <vector>

#include "zrn/payload.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

struct sync_outcome {
  int stores_asked = 0;
  int stores_unreached = 0;              // no endpoint gave any answer about the store
  std::vector<std::string> retry_after;  // the Retry-After texts of 429 and 503 answers

  // One store's result: the fetch's code and the last answer it saw.
  void add(int code, payload& answer) {
    ++stores_asked;
    // A refusal or an answer that failed its checks still comes from a working service.
    if (code != codes::success && code != codes::no_claimant && answer.fetch_status == 0 && !answer.has_value())
      ++stores_unreached;
    if (!answer.retry_after.empty()) retry_after.push_back(answer.retry_after);
  }
  bool reached_no_store() const { return stores_asked > 0 && stores_unreached == stores_asked; }
};

}  // namespace ZRNConfigManager
