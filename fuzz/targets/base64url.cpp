// The base64url codecs: encoding is the standard form with "-", "_" and no "=", and decodes
// back to the bytes; decoding any text never throws and never reads past its end.
#include <cstddef>
#include <cstdint>
#include <string>

#include "src/util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  const std::string text = ZRNConfigManager::base64url_encode(bytes);
  std::string standard = ZRNConfigManager::base64_encode(bytes);
  while (!standard.empty() && standard.back() == '=') standard.pop_back();
  for (char& c : standard) c = c == '+' ? '-' : c == '/' ? '_' : c;
  if (text != standard) __builtin_trap();
  if (ZRNConfigManager::base64url_decode(text) != bytes) __builtin_trap();

  // At most three bytes per four characters, whatever the text.
  if (ZRNConfigManager::base64url_decode(bytes).size() > size * 3 / 4) __builtin_trap();
  return 0;
}
