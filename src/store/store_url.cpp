/*
 * Takes a store URL apart into scheme, host, port, path and query, joins such parts again, and
 * chains the two steps with defaults in between to reach one normal form. The split writes into
 * five strings owned by its caller; normalise_store_url fills the gaps in them before handing them
 * to the join. Nothing is remembered between calls.
 */
#include "src/store/store_url.h"

#include <algorithm>
#include <cwctype>
#include <exception>

#include "src/base/tracing.h"

namespace ZRNConfigManager {

namespace {

const wide_string scheme_separator = u"://";

// towlower works on wint_t; UTF-16 units are folded one at a time, and a unit whose fold
// would leave the basic plane (none does) stays as it is.
wide_string lower_case(const wide_string& text) {
  wide_string folded = text;
  for (zrn_wchar& unit : folded) {
    std::wint_t lower = std::towlower(static_cast<std::wint_t>(unit));
    if (lower <= 0xFFFF) unit = static_cast<zrn_wchar>(lower);
  }
  return folded;
}

}  // namespace

bool split_store_url(wide_string url, wide_string& scheme, wide_string& host, wide_string& port, wide_string& path,
                     wide_string& query) {
  scheme.clear();
  host.clear();
  port.clear();
  path.clear();
  query.clear();
  try {
    // Without a separator the whole URL is the rest and scheme stays empty: "Host:81/A" gives host
    // "host", port "81" and path "/A".
    wide_string rest = url;
    std::size_t separator = url.find(scheme_separator);
    if (separator != wide_string::npos) {
      scheme = lower_case(url.substr(0, separator));
      rest = url.substr(separator + scheme_separator.size());
      ZRN_TRACE(3, config_store_manager, 50, "store URL scheme {0:w} ends at offset {1:d}",
                scheme, static_cast<std::int32_t>(separator));
    }
    std::size_t slash = rest.find(u'/');
    // With no slash, npos makes substr take all of rest. The port is still attached here, so the
    // colon is looked for afterwards.
    host = lower_case(rest.substr(0, slash));
    std::size_t colon = host.find(u':');
    if (colon != wide_string::npos) {
      port = host.substr(colon + 1);
      // The port has to be copied out first, since this cuts the colon and everything behind it.
      host.erase(colon);
      ZRN_TRACE(3, config_store_manager, 51, "store URL port {0:w}", port);
    }
    ZRN_TRACE(3, config_store_manager, 52, "store URL host {0:w}", host);
    if (slash != wide_string::npos) {
      // The path keeps its leading slash while the query loses its question mark, and neither is
      // folded: "/A?b=C" gives "/A" and "b=C".
      std::size_t question = rest.find(u'?', slash);
      path = rest.substr(slash, question == wide_string::npos ? wide_string::npos : question - slash);
      ZRN_TRACE(3, config_store_manager, 53, "store URL path {0:w}", path);
      if (question != wide_string::npos) {
        query = rest.substr(question + 1);
        ZRN_TRACE(3, config_store_manager, 54, "store URL query {0:w}", query);
      }
    }
    return true;
  } catch (const std::exception& error) {
    ZRN_TRACE(1, config_store_manager, 55, "store URL could not be split: {0:s}", std::string(error.what()));
    return false;
  }
}

wide_string compose_store_url(wide_string scheme, wide_string host, wide_string port, wide_string path,
                              wide_string query) {
  wide_string url;
  if (!scheme.empty()) url += scheme + scheme_separator;
  url += host;
  if (!port.empty()) url += u':' + port;
  if (path != u"/") url += path;
  if (!query.empty()) url += u'?' + query;
  return url;
}

bool normalise_store_url(const wide_string& url, wide_string& normalised) {
  wide_string scheme, host, port, path, query;
  if (!split_store_url(url, scheme, host, port, path, query)) return false;
  // Has to precede the port default, which depends on the scheme: "Host" alone gets "https" first
  // and through it "443".
  if (scheme.empty()) scheme = u"https";
  if (port.empty()) {
    if (scheme == u"https") port = u"443";
    else if (scheme == u"http") port = u"80";
  }
  // Written only once the split has succeeded; the split works on its own copy of url, so both
  // arguments may be the same string.
  normalised = compose_store_url(scheme, host, port, path, query);
  return true;
}

std::string without_double_quotes(std::string text) {
  // remove only moves the kept characters forward, so erase must cut the leftover tail. Working
  // bytewise cannot split a UTF-8 character, because no multi-byte sequence contains the quote's
  // byte.
  text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
  return text;
}

}  // namespace ZRNConfigManager
