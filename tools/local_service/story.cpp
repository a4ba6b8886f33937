#include "tools/local_service/story.h"

#include <cpprest/json.h>

#include <fstream>
#include <stdexcept>

namespace hlv::local_service {

story read_story(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read story " + path);
  const web::json::value document = web::json::value::parse(in);
  story result;
  if (document.has_field("domains")) {
    for (const auto& [domain, urls] : document.at("domains").as_object()) {
      std::vector<std::string>& list = result.domains[domain];
      for (const auto& url : urls.as_array()) list.push_back(url.as_string());
    }
  }
  if (document.has_field("stores")) {
    for (const auto& [url, store_document] : document.at("stores").as_object()) {
      if (!store_document.is_object()) throw std::runtime_error("the document of " + url + " is not an object");
      result.stores[url] = store_document.serialize();
    }
  }
  return result;
}

void apply_story(service& target, const story& next, const story& previous) {
  for (const auto& [domain, urls] : previous.domains)
    if (next.domains.count(domain) == 0) target.remove_domain(domain);
  for (const auto& [url, document] : previous.stores)
    if (next.stores.count(url) == 0) target.remove_store(url);
  for (const auto& [domain, urls] : next.domains) target.set_domain(domain, urls);
  for (const auto& [url, document] : next.stores) target.set_store(url, document);
}

}  // namespace hlv::local_service
