// The state behind config_store_manager::fetch_public_key: stores verified side by side that
// miss the key together share one fetch of it instead of each asking the service.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {

struct config_store_manager::key_fetch {
  std::mutex lock;  // held for these fields only, never across the fetch
  std::condition_variable finished;
  bool in_flight = false;
  std::string url;              // of the fetch under way
  std::uint64_t completed = 0;  // fetches finished so far
  int code = codes::public_key_unavailable;
  wide_string key;  // what the last finished fetch got
};

}  // namespace ZRNConfigManager
