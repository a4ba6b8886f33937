// The store's reading of a flag inside a block's document, which both the SQLite store and
// its double use: an answer remembered for one document is never given for another.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <utility>

#include "platform/settings_store/settings_store.h"
#include "platform/settings_store/store_layout.h"

namespace {

namespace codes = hlv::settings_store::codes;

// Two documents of the same length whose std::hash agree, when the standard library hashes
// strings as libstdc++ does (MurmurHash64A over 8-byte blocks): each block k enters the
// state as mix(k), XORed in before the state is multiplied by an odd constant. Flipping the
// top bit of mix(k) flips only the top bit of the state, through every later
// multiplication, so documents that differ in an even number of blocks that each flip it
// share their hash whatever the seed. The documents are
//   first:  {"xxx":"<chosen, ending the string, "f":true and opening another><partners>"}
//   second: {"xxx":"<partners><chosen, ending the string, "f":false and opening another>"}
// where each partner block is the flipped counterpart of a chosen block and must therefore
// be able to stand inside a JSON string. The chosen texts vary in their free characters and
// whitespace until every partner can.
class colliding_documents {
 public:
  std::string first, second;

  // Empty when no such documents were found (they are, in a few thousand tries).
  static std::optional<colliding_documents> make() {
    std::mt19937 random(5280);
    std::optional<std::string> with_true, with_false;
    for (int attempt = 0; attempt < 1000000 && !(with_true && with_false); ++attempt) {
      if (!with_true) with_true = usable(chosen_text("true", random));
      if (!with_false) with_false = usable(chosen_text("false", random));
      // The blocks that differ must be even in number for the flips to cancel.
      if (with_true && with_false && (with_true->size() + with_false->size()) % 16 != 0) with_false.reset();
    }
    if (!with_true || !with_false) return std::nullopt;
    const std::string opening = "{\"xxx\":\"", closing = "\"}";
    return colliding_documents{opening + *with_true + partners(*with_false) + closing,
                               opening + partners(*with_true) + *with_false + closing};
  }

 private:
  static constexpr std::uint64_t multiplier = 0xc6a4a7935bd1e995ULL;
  static constexpr std::uint64_t top_bit = 1ULL << 63;

  static std::uint64_t shift_mix(std::uint64_t v) { return v ^ (v >> 47); }  // its own inverse
  static std::uint64_t inverse_multiplier() {
    std::uint64_t inverse = multiplier;  // Newton's iteration doubles the correct bits each time
    for (int i = 0; i < 6; ++i) inverse *= 2 - multiplier * inverse;
    return inverse;
  }
  static std::uint64_t mix(std::uint64_t k) { return shift_mix(k * multiplier) * multiplier; }
  static std::uint64_t unmix(std::uint64_t v) { return shift_mix(v * inverse_multiplier()) * inverse_multiplier(); }

  // The blocks whose mix differs from each block of `text` in the top bit only.
  static std::string partners(const std::string& text) {
    std::string flipped(text.size(), '\0');
    for (std::size_t at = 0; at < text.size(); at += 8) {
      std::uint64_t k = 0;
      std::memcpy(&k, text.data() + at, 8);
      k = unmix(mix(k) ^ top_bit);
      std::memcpy(flipped.data() + at, &k, 8);
    }
    return flipped;
  }

  static std::optional<std::string> usable(const std::string& text) {
    for (const char c : partners(text)) {
      if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') return std::nullopt;
    }
    return text;
  }

  // Inside a string: end it, give "f" the value, open a member's string, all in whole blocks.
  static std::string chosen_text(const std::string& value, std::mt19937& random) {
    auto some = [&](const char* alphabet, int most) {
      std::string text(random() % (most + 1), ' ');
      for (char& c : text) c = alphabet[random() % std::strlen(alphabet)];
      return text;
    };
    const char* letters = "abcdefghijklmnopqrstuvwxyz0123456789";
    auto space = [&] { return some(" \t\n\r", 2); };
    std::string text = some(letters, 6) + "\"" + space() + "," + space() + "\"f\"" + space() + ":" + space() + value +
                       space() + "," + space() + "\"k" + some(letters, 4) + "\"" + space() + ":" + space() + "\"";
    while (text.size() % 8 != 0) text += letters[random() % std::strlen(letters)];
    return text;
  }
};

int flag_of(const std::string& document, bool* value) {
  const hlv::settings_store::block_loader load = [&](const std::string&, const std::string&, std::string* text) {
    *text = document;
    return codes::success;
  };
  return hlv::settings_store::read_block_boolean("\\list\\block", "f", load, value);
}

TEST(StoreLayout, TwoDocumentsSharingTheirHashEachGiveTheirOwnFlag) {
  const auto documents = colliding_documents::make();
  ASSERT_TRUE(documents.has_value());
  ASSERT_NE(documents->first, documents->second);
  ASSERT_EQ(documents->first.size(), documents->second.size());
  if (std::hash<std::string>{}(documents->first) != std::hash<std::string>{}(documents->second))
    GTEST_SKIP() << "this standard library hashes strings otherwise; no collision to show";

  for (int round = 0; round < 2; ++round) {  // the second round answers from what was remembered
    bool value = false;
    ASSERT_EQ(flag_of(documents->first, &value), codes::success) << documents->first;
    EXPECT_TRUE(value) << "round " << round;
    value = true;
    ASSERT_EQ(flag_of(documents->second, &value), codes::success) << documents->second;
    EXPECT_FALSE(value) << "round " << round;
  }
}

}  // namespace
