// The codes of signature_validator's checks. The payload signature check turns every one
// but success into "signature not valid"; the numbers are what the trace shows.
#pragma once

namespace ZRNConfigManager::validation_codes {

inline constexpr int verified = 0;
inline constexpr int unexpected_failure = 1;  // texts that are not UTF-16, a header outside the alphabet, ...
inline constexpr int token_not_verified = 3;  // every known failure of the token check itself
inline constexpr int not_a_certificate = 4;   // not one PEM certificate of at most 4096 bytes of DER
inline constexpr int wrong_subject = 5;       // a subject other than the expected signer
inline constexpr int no_chain = 6;            // no chain could be built
inline constexpr int untrusted_chain = 7;     // the chain does not end at a trusted root now

}  // namespace ZRNConfigManager::validation_codes
