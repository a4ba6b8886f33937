// The tests' one requester: it answers from a table of canned payloads keyed by the
// request's path, and records every URI it was asked for. Unknown paths get a refusal (no value, fetch_status
// -1). Safe to call from several threads.
#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "zrn/requester.h"

namespace store_test {

class canned_requester : public ZRNConfigManager::IRequester {
 public:
  void answer(const std::string& path, const ZRNConfigManager::payload& canned) {
    std::lock_guard<std::mutex> lock(mutex_);
    answers_[path] = canned;
  }

  ZRNConfigManager::payload query_async(web::uri uri) override {
    std::lock_guard<std::mutex> lock(mutex_);
    uris_.push_back(uri);
    auto found = answers_.find(uri.path());
    return found == answers_.end() ? ZRNConfigManager::payload() : found->second;
  }

  // Every URI asked for, oldest first, whole or only its path.
  std::vector<std::string> uris() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> texts;
    for (const web::uri& uri : uris_) texts.push_back(uri.to_string());
    return texts;
  }
  std::vector<std::string> paths() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> paths;
    for (const web::uri& uri : uris_) paths.push_back(uri.path());
    return paths;
  }
  // How often one path was asked for.
  int queries(const std::string& path) const {
    const std::vector<std::string> asked = paths();
    return static_cast<int>(std::count(asked.begin(), asked.end(), path));
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, ZRNConfigManager::payload> answers_;
  std::vector<web::uri> uris_;
};

// What a transient failure looks like: no value, but the store stays.
inline ZRNConfigManager::payload transient_failure() {
  ZRNConfigManager::payload failed;
  failed.fetch_status = 0;
  return failed;
}

}  // namespace store_test
