// The one form in which a store URL is compared, stored, fetched and reported:
// scheme "://" host [":" port] [path unless "/"] ["?" query], with scheme and host in lower
// case. Pure text functions; they touch no settings and no network.
#pragma once

#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// Splits at the first "://", the first "/" after it, a ":" in the host and the first "?"
// after the path's "/". Nothing else is recognised: a "?" or "#" before the first "/" stays
// in the host. Scheme and host come back in lower case. The outputs start empty; false only
// when the split itself failed (the outputs then hold what was assigned so far).
bool split_store_url(wide_string url, wide_string& scheme, wide_string& host, wide_string& port, wide_string& path,
                     wide_string& query);

// Joins the parts; an empty scheme, port or query is left out with its separator, and a
// path of exactly "/" is dropped.
wide_string compose_store_url(wide_string scheme, wide_string host, wide_string port, wide_string path,
                              wide_string query);

// Split, then the defaults (scheme "https"; port "443" for https, "80" for http, none for
// other schemes), then compose. False when the split failed; `normalised` is then untouched.
bool normalise_store_url(const wide_string& url, wide_string& normalised);

// The UTF-8 text without its '"' characters: the form that names a store's block and its
// request path segment.
std::string without_double_quotes(std::string text);

}  // namespace ZRNConfigManager
