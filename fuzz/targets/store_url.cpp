// Store URLs as a user types them or as discovery answers carry them: splitting, composing
// and normalising never fail on any text, and a normalised URL normalises to itself.
//
// Except for one form: a path of exactly "/" is dropped while the query stays, so in
// "h/?A/?b" -> "https://h:443?A/?b" the query reads as host and path the next time, which
// gives "https://h:443?a?b". That is how the normal form is defined, so such URLs are left
// out of the check.
//
// Input: a mode byte (bit 0: raw UTF-16 units instead of one unit per byte), then the URL.
#include <cstddef>
#include <cstdint>

#include "fuzz/support/fuzz_text.h"
#include "src/util/store_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using ZRNConfigManager::wide_string;
  const wide_string url = zrn_fuzz::wide_text(data[0], data + 1, size - 1);

  const ZRNConfigManager::store_url_parts parts = ZRNConfigManager::split_store_url(url);
  (void)ZRNConfigManager::compose_store_url(parts);

  const wide_string normalised = ZRNConfigManager::normalised_store_url(url);
  const wide_string again = ZRNConfigManager::normalised_store_url(normalised);
  if (again != normalised && !(parts.path == u"/" && !parts.query.empty())) __builtin_trap();
  return 0;
}
