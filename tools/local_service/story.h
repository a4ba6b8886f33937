// The demo's story file: which domains list which stores, and each store's document.
//   {"domains":{"example.org":["https://a.example.org"]},
//    "stores":{"https://a.example.org:443":{...document...}}}
#pragma once

#include <map>
#include <string>
#include <vector>

#include "tools/local_service/local_service.h"

namespace hlv::local_service {

struct story {
  std::map<std::string, std::vector<std::string>> domains;
  std::map<std::string, std::string> stores;  // store URL -> JSON document text
};

// Throws std::runtime_error (or the JSON parser's exception) when the file is unreadable
// or not of the form above.
story read_story(const std::string& path);

// Makes the service tell `next`, removing what only `previous` had.
void apply_story(service& target, const story& next, const story& previous);

}  // namespace hlv::local_service
