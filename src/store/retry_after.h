// The wait that a service's Retry-After header asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace ZRNConfigManager {

// Seconds from `now` (UTC seconds) that `text` asks a client to wait: its delay-seconds
// (digits only; a count beyond any sensible wait saturates), or the time until its
// HTTP-date in any of the three forms a recipient must accept (negative for a date in the
// past). No value for anything else: a sign, a fraction, a zone other than GMT, a date
// that does not exist.
std::optional<std::int64_t> retry_after_seconds(const std::string& text, std::int64_t now);

}  // namespace ZRNConfigManager
