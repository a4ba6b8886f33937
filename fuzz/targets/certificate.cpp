// Certificate texts as the public-key answer might carry them: validate_certificate returns
// one of its codes for any text, and accepts the genuine signing certificate.
//
// Input: a mode byte. "F" splices the rest into the genuine certificate's PEM text (two bytes
// of offset, then the bytes that overwrite it there), so damaged forms of a good certificate
// get explored; with nothing to splice it must be accepted. Any other mode byte: the rest is
// the certificate text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/validation/test_pki.h"
#include "src/validation/signature_validator.h"
#include "src/validation/validation_codes.h"

namespace codes = ZRNConfigManager::validation_codes;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  (void)validation_test::test_pki::instance();  // trusted before the first verification
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::string text;
  bool untouched = false;
  if (data[0] == 'F') {
    text = validation_test::test_pki::instance().baseline().certificate_pem;
    untouched = size < 4;
    if (!untouched) {
      std::size_t offset = (data[1] | data[2] << 8) % text.size();
      text.replace(offset, std::min(size - 3, text.size() - offset), reinterpret_cast<const char*>(data + 3), size - 3);
    }
  } else {
    text.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  }

  const int result = ZRNConfigManager::signature_validator().validate_certificate(text);
  if (untouched && result != codes::verified) __builtin_trap();
  if (result != codes::verified && result != codes::unexpected_failure && result != codes::not_a_certificate &&
      result != codes::wrong_subject && result != codes::no_chain && result != codes::untrusted_chain)
    __builtin_trap();
  return 0;
}
