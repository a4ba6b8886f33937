// Answer bodies as the service might send them, good or bad: building a payload, replacing
// its document, testing, copying and serialising it must never crash or leak.
//
// Input: one mode byte, then the body: an even mode byte widens each byte to one UTF-16
// unit, an odd one takes raw UTF-16 units, which the module's UTF-16 to UTF-8 step must
// refuse like bad JSON when they are not valid.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_text.h"
#include "zrn/payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ZRNConfigManager::wide_string body = zrn_fuzz::wide_text(data[0], data + 1, size - 1);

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
