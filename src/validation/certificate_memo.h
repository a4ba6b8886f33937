// The key texts that passed the signing certificate's check, remembered by their exact bytes,
// so that the answers of a synchronisation, all verified with one published key text, cost one
// signature verification each and one chain check between them.
//
// A verdict is answered from memory only for the very text that earned it, under the trust
// store it was reached with, on the UTC day it was reached, and while every certificate of its
// chain is within its validity (from the chain's latest notBefore to its earliest notAfter):
// an expired certificate, or one not yet valid, is never accepted from memory, and a day later
// the chain is built again. Only passing verdicts are kept; a refused text is checked afresh
// at every use. What is answered is the key of that text's checked leaf, the key that must
// verify the token.
//
// Threads: any number at once; one lock, held for the lookups only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>

namespace ZRNConfigManager {

class certificate_memo {
 public:
  struct verdict {
    std::string public_key_info;  // DER SubjectPublicKeyInfo of the text's leaf
    std::int64_t valid_from = 0;  // UTC seconds, both included
    std::int64_t valid_until = -1;
  };

  // The one every validator of the process shares.
  static certificate_memo& process();

  // The leaf key of `text` when a verdict reached for it under `trust_store` holds at `now`
  // (UTC seconds); nothing otherwise.
  std::optional<std::string> find(const std::string& text, const void* trust_store, std::int64_t now);
  // Remembers that `text` passed under `trust_store` at `now`. A verdict whose span does not
  // hold `now` is not kept.
  void keep(const std::string& text, const void* trust_store, std::int64_t now, verdict passed);

 private:
  struct entry {
    std::string text;
    const void* trust_store;
    std::int64_t day;  // UTC day of the check
    verdict passed;
  };
  // A signer, a rotation under way and a second deployment's: a few texts at most, each of
  // at most the key text's limit.
  static constexpr std::size_t capacity = 4;

  std::mutex lock_;
  std::deque<entry> entries_;  // oldest first
};

}  // namespace ZRNConfigManager
