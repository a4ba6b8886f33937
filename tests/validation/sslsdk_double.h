// A crypto SDK that answers as it is told, linked in place of the stand-in to reach the
// token check's SDK failures. It records what the check hands it.
#pragma once

#include <string>

namespace sdk_double {

struct plan {
  int init_status = 0;
  bool context_made = true;  // HSDK_EVP_MD_CTX_new answers null when false
  int verify_init = 1;
  int verify_update = 1;
  int import_status = 0;
  int verify_final = 1;
};

struct record {
  int contexts_made = 0, contexts_freed = 0;
  int keys_imported = 0, keys_freed = 0;
  std::string signing_input;  // what VerifyUpdate received
  std::string signature;      // what VerifyFinal received
  int key_format = 0;         // what Import_ex received
  std::string key_bytes;
};

// Sets the answers for the next check and forgets the record.
void reset(const plan& answers = {});
const record& recorded();

}  // namespace sdk_double
