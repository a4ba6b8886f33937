// Answer bodies as the service might send them, good or bad: building a payload, replacing
// its document, testing, copying and serialising it must never crash or leak.
//
// Input: one mode byte, then the body. An even mode byte widens each byte to one UTF-16
// unit (readable seeds, every ASCII body is itself); an odd one takes the rest as raw
// little-endian UTF-16 units, lone surrogates included, which the module's UTF-16 to UTF-8
// step must refuse like bad JSON.
#include <cstddef>
#include <cstdint>

#include "zrn/payload.h"

namespace {

ZRNConfigManager::wide_string widen(const std::uint8_t* data, std::size_t size, bool raw_units) {
  ZRNConfigManager::wide_string text;
  if (raw_units) {
    for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  } else {
    text.assign(data, data + size);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ZRNConfigManager::wide_string body = widen(data + 1, size - 1, data[0] & 1);

  ZRNConfigManager::payload answer(body, u"h.s");
  if (answer.value_text != body || answer.fetch_status != 0 || !answer.has_signature()) __builtin_trap();
  if (answer.has_value()) (void)answer.value.serialize();

  // A second document replaces the first only when it parses; the text is kept either way.
  ZRNConfigManager::payload copy(answer);
  copy.set_value(body.substr(body.size() / 2));
  ZRNConfigManager::payload assigned;
  assigned = copy;
  const ZRNConfigManager::payload& self = assigned;
  assigned = self;
  if (assigned.value_text != copy.value_text || !(assigned.value == copy.value)) __builtin_trap();
  (void)assigned.has_value();
  return 0;
}
