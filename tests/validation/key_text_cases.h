// The key texts that a public-key answer might carry, each with the code that a token by the
// text's leaf gets, and every key whose certificate the text holds. Shared by the unit
// tests of the token check and the end-to-end tests through the local service, so that
// both play the same table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/validation/test_pki.h"

namespace validation_test {

struct key_text_case {
  std::string what;
  std::string text;
  // validate_token's result (validation_codes.h) for a token made by keys[0] (the leaf's
  // key, where the text is accepted); a token by any other key never verifies.
  int code;
  std::vector<signing_identity> keys;
  // With untrusted_chain: the trust error bit (hlv::certificates::trust_error) that says why.
  std::uint32_t trust_error = 0;
};

// Made once, from test_pki; its genuine signer is test_pki's baseline.
const std::vector<key_text_case>& key_text_cases();

// The PEM text with the label of its block lines replaced.
std::string relabelled(const std::string& pem, const std::string& label);

}  // namespace validation_test
