// The one form in which a store URL is compared, stored, fetched and reported:
// scheme "://" host [":" port] [path unless "/"] ["?" query], with scheme and host in lower
// case (their ASCII letters; the process's locale changes nothing). The module, the tool and the tests all bring URLs to it here, so a store one of
// them names is the store the others find. Pure text functions; any thread.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

struct store_url_parts {
  wide_string scheme;  // ASCII letters in lower case
  wide_string host;    // ASCII letters in lower case
  wide_string port;
  wide_string path;    // from its "/" on
  wide_string query;   // after its "?"
  // Which separators the URL held; a part may be empty although its separator was there.
  bool has_scheme = false;
  bool has_port = false;
  bool has_path = false;
  bool has_query = false;
};

// Splits at the first "://", the first "/" after it, a ":" in the host and the first "?"
// after the path's "/". Nothing else is recognised: a "?" or "#" before the first "/" stays
// in the host. Any text splits, also one that is not valid UTF-16.
store_url_parts split_store_url(const wide_string& url);

// The defaults of a missing scheme and port: scheme "https"; port "443" for https, "80" for
// http, none for other schemes.
store_url_parts with_default_scheme_and_port(store_url_parts parts);

// Joins the parts; an empty scheme, port or query is left out with its separator, and a
// path of exactly "/" is dropped.
wide_string compose_store_url(const store_url_parts& parts);

// Split, the defaults, compose.
wide_string normalised_store_url(const wide_string& url);

// The UTF-8 text without its '"' characters: the form that names a store's block and its
// request path segment.
std::string without_double_quotes(std::string text);

}  // namespace ZRNConfigManager
