// Discovery answers of any shape: extract_store_urls hands back the list of store URLs or
// JSON null, or, when the document or its "tessary" section is neither an object nor
// missing, raises the JSON library's json_exception, which discovery turns into its code 1
// for an answer of the wrong shape. Nothing else may escape, crash or leak.
//
// Input: a mode byte (bit 0: raw UTF-16 units instead of one unit per byte), then the body.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/support/fuzz_text.h"
#include "zrn/config_store_manager.h"

namespace {

// extract_store_urls makes no request; any query is a fault.
class no_requests : public ZRNConfigManager::IRequester {
 public:
  ZRNConfigManager::payload query_async(web::uri) override { __builtin_trap(); }
};

ZRNConfigManager::config_store_manager& manager() {
  static no_requests requester;
  static ZRNConfigManager::config_store_manager instance(&requester);
  return instance;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The manager opens the settings store: a fresh one in a temporary folder.
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/zrn-fuzz-XXXXXX";
  if (mkdtemp(&folder[0]) == nullptr) std::abort();
  setenv("HLV_SETTINGS_STORE", (folder + "/settings.db").c_str(), 1);
  (void)manager();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ZRNConfigManager::payload answer(zrn_fuzz::wide_text(data[0], data + 1, size - 1), u"");
  try {
    web::json::value urls = manager().extract_store_urls(answer);
    if (!urls.is_null()) (void)urls.serialize();
  } catch (const web::json::json_exception&) {
    // an answer of the wrong shape: the documented failure
  }
  return 0;
}
