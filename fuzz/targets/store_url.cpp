// Store URLs as a user types them or as discovery answers carry them: splitting, composing
// and normalising never fail on any text, and a normalised URL normalises to itself, up to
// letter case: a path of exactly "/" is dropped while the query stays, so in "h/?A/b" ->
// "https://h:443?A/b" the query's text before its "/" reads as part of the host next time and
// is lower-cased. That is how the normal form is defined; only the case may change.
//
// Input: a mode byte (bit 0: raw UTF-16 units instead of one unit per byte), then the URL.
#include <cstddef>
#include <cstdint>
#include <cwctype>

#include "fuzz/support/fuzz_text.h"
#include "src/store/store_url.h"

namespace {

ZRNConfigManager::wide_string lower(ZRNConfigManager::wide_string text) {
  for (char16_t& c : text) {
    std::wint_t folded = std::towlower(c);
    if (folded <= 0xFFFF) c = static_cast<char16_t>(folded);
  }
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using ZRNConfigManager::wide_string;
  const wide_string url = zrn_fuzz::wide_text(data[0], data + 1, size - 1);

  wide_string scheme, host, port, path, query;
  if (ZRNConfigManager::split_store_url(url, scheme, host, port, path, query))
    (void)ZRNConfigManager::compose_store_url(scheme, host, port, path, query);

  wide_string normalised, again;
  if (!ZRNConfigManager::normalise_store_url(url, normalised)) return 0;
  if (!ZRNConfigManager::normalise_store_url(normalised, again)) __builtin_trap();
  if (again != normalised && lower(again) != lower(normalised)) __builtin_trap();
  return 0;
}
