// Turning fuzz input into the module's texts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zrn/wide_text.h"

namespace zrn_fuzz {

// Each byte one UTF-16 unit: readable seeds, and every ASCII text is itself.
inline ZRNConfigManager::wide_string widen_bytes(const std::uint8_t* data, std::size_t size) {
  return ZRNConfigManager::wide_string(data, data + size);
}

// Little-endian UTF-16 units, lone surrogates included (an odd last byte is dropped).
inline ZRNConfigManager::wide_string raw_units(const std::uint8_t* data, std::size_t size) {
  ZRNConfigManager::wide_string text;
  for (std::size_t i = 0; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  return text;
}

// Either of the two, chosen by bit 0 of `mode`.
inline ZRNConfigManager::wide_string wide_text(std::uint8_t mode, const std::uint8_t* data, std::size_t size) {
  return mode & 1 ? raw_units(data, size) : widen_bytes(data, size);
}

}  // namespace zrn_fuzz
