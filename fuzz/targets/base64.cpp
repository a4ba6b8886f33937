// The standard Base64 codecs: encoding agrees with OpenSSL's and decodes back to the bytes;
// decoding any text either gives bytes or throws the documented dataflow_exception.
#include <openssl/evp.h>

#include <boost/archive/iterators/dataflow_exception.hpp>
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = ZRNConfigManager::base64_encode(bytes);
  std::string expected(4 * ((size + 2) / 3) + 1, '\0');
  expected.resize(static_cast<std::size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&expected[0]), data,
                                                           static_cast<int>(size))));
  if (text != expected) __builtin_trap();
  if (ZRNConfigManager::base64_decode(text) != bytes) __builtin_trap();

  try {
    (void)ZRNConfigManager::base64_decode(bytes);
  } catch (const boost::archive::iterators::dataflow_exception&) {
    // a character outside the standard alphabet: the documented failure
  }
  return 0;
}
