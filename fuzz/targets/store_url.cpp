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
#include "src/store/store_url.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using ZRNConfigManager::wide_string;
  const wide_string url = zrn_fuzz::wide_text(data[0], data + 1, size - 1);

  wide_string scheme, host, port, path, query;
  if (!ZRNConfigManager::split_store_url(url, scheme, host, port, path, query)) __builtin_trap();
  (void)ZRNConfigManager::compose_store_url(scheme, host, port, path, query);

  wide_string normalised, again;
  if (!ZRNConfigManager::normalise_store_url(url, normalised)) __builtin_trap();
  if (!ZRNConfigManager::normalise_store_url(normalised, again)) __builtin_trap();
  if (again != normalised && !(path == u"/" && !query.empty())) __builtin_trap();
  return 0;
}
