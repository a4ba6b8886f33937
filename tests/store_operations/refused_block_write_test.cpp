// A synchronisation whose block write the settings store refuses, with genuine answers from
// the local service over real TLS: the store's block stays as it was and the result says the
// store could not be written, never success.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "src/store/service_endpoint.h"
#include "tests/support/settings_double/settings_double.h"
#include "tests/support/temporary_folder.h"
#include "tools/local_service/local_service.h"
#include "zrn/config_store_manager.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
namespace service = hlv::local_service;

const std::string store_a = "https://store-a.example:443";
const std::string stored_document = R"({"tessary":{"catalogue":"as stored"}})";

class RefusedBlockWrite : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const hlv::testing::temporary_folder folder("refused-block-write");
    service::trust_process_pki();
    setenv("HLV_MACHINE_REGISTRY", folder.file("machine.reg").c_str(), 1);  // none: production only
  }
  void SetUp() override {
    store::reset();
    store::set_feature_flag(store::utf8(Settings::names::feature_flag), true);
    store::put_block(store::sites_list, store::block_name_for(store_a), stored_document);
    production.set_store(store_a, R"({"tessary":{"catalogue":"fresh"}})");
    *production_endpoint = make_service_endpoint(production.origin());
  }

  service::service production;
  config_store_manager manager;
};

TEST_F(RefusedBlockWrite, FailsTheSynchronisationAndKeepsTheStoredBlock) {
  for (const char* refused : {"AddBlockToList", "SetSignature"}) {
    SCOPED_TRACE(refused);
    store::fail(refused, 1, store::codes::storage_failure);
    std::set<wide_string> stores{to_wide(store_a)};
    EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::settings_not_writable);
    EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_a)), stored_document);
    EXPECT_EQ(store::call_count("RemoveBlocks"), 0);
    store::clear_faults();

    // The same answer once the store takes the write: stored, and success.
    EXPECT_EQ(manager.bootstrap_config_store(&stores), codes::success);
    EXPECT_NE(store::block(store::sites_list, store::block_name_for(store_a)), stored_document);
    store::put_block(store::sites_list, store::block_name_for(store_a), stored_document);
  }
}

}  // namespace
}  // namespace ZRNConfigManager
