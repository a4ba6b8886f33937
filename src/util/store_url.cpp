#include "src/util/store_url.h"

#include <algorithm>

namespace ZRNConfigManager {

namespace {

const wide_string scheme_separator = u"://";

// ASCII letters only, whatever the process's locale: this is the fold the C locale gives, so
// a client that sets its locale and one that does not name a store alike, and no name ever
// stored changes. (towlower would follow LC_CTYPE: "É" stays in the C locale and becomes "é"
// in C.UTF-8.)
wide_string lower_case(const wide_string& text) {
  wide_string folded = text;
  for (zrn_wchar& unit : folded)
    if (unit >= u'A' && unit <= u'Z') unit = static_cast<zrn_wchar>(unit - u'A' + u'a');
  return folded;
}

}  // namespace

store_url_parts split_store_url(const wide_string& url) {
  store_url_parts parts;
  wide_string rest = url;
  const std::size_t separator = url.find(scheme_separator);
  if (separator != wide_string::npos) {
    parts.has_scheme = true;
    parts.scheme = lower_case(url.substr(0, separator));
    rest = url.substr(separator + scheme_separator.size());
  }
  const std::size_t slash = rest.find(u'/');
  parts.host = lower_case(rest.substr(0, slash));
  const std::size_t colon = parts.host.find(u':');
  if (colon != wide_string::npos) {
    parts.has_port = true;
    parts.port = parts.host.substr(colon + 1);
    parts.host.erase(colon);
  }
  if (slash != wide_string::npos) {
    parts.has_path = true;
    const std::size_t question = rest.find(u'?', slash);
    parts.path = rest.substr(slash, question == wide_string::npos ? wide_string::npos : question - slash);
    if (question != wide_string::npos) {
      parts.has_query = true;
      parts.query = rest.substr(question + 1);
    }
  }
  return parts;
}

store_url_parts with_default_scheme_and_port(store_url_parts parts) {
  if (parts.scheme.empty()) parts.scheme = u"https";
  if (parts.port.empty()) {
    if (parts.scheme == u"https") parts.port = u"443";
    else if (parts.scheme == u"http") parts.port = u"80";
  }
  return parts;
}

wide_string compose_store_url(const store_url_parts& parts) {
  wide_string url;
  if (!parts.scheme.empty()) url += parts.scheme + scheme_separator;
  url += parts.host;
  if (!parts.port.empty()) url += u':' + parts.port;
  if (parts.path != u"/") url += parts.path;
  if (!parts.query.empty()) url += u'?' + parts.query;
  return url;
}

wide_string normalised_store_url(const wide_string& url) {
  return compose_store_url(with_default_scheme_and_port(split_store_url(url)));
}

std::string without_double_quotes(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

}  // namespace ZRNConfigManager
