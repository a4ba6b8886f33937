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
// Empty when `text` is a whole number of milliseconds from 0 to `largest`, in decimal digits.
std::string check_milliseconds(const std::string& text, long largest);

// The same checks as CLI11 validators, for option and argument definitions.
CLI::Validator email_address();
CLI::Validator store_url();
CLI::Validator milliseconds(long largest);

}  // namespace zrnctl
