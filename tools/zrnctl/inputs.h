// Checks of what a user types, made before anything reaches the module, so that a typing
// slip gets a message that names it instead of a code from the service.
#pragma once

#include <CLI/CLI.hpp>

#include <string>

namespace zrnctl {

// Empty when `text` is an e-mail address (name@domain); otherwise what is wrong with it.
std::string check_email(const std::string& text);
// Empty when `text` is a store URL the module can fetch: an optional "http://" or
// "https://", a host name or IPv4 address, an optional port 1-65535, an optional path and
// query.
std::string check_store_url(const std::string& text);

// A URL that passed check_store_url in the one form in which the module stores and compares
// stores: scheme and host in lower case, "https" and the scheme's port when absent, no path
// of "/" alone ("Store.example.org" -> "https://store.example.org:443"). The module brings
// URLs to this form itself when it bootstraps, but takes the URLs of a forced
// synchronisation as given, and a stored store named in another form would be forgotten.
std::string normalised_store_url(const std::string& url);

// The same checks as CLI11 validators, for option and argument definitions.
CLI::Validator email_address();
CLI::Validator store_url();

}  // namespace zrnctl
