// Against a settings store that offers its extensions (the double with them), with genuine
// answers from the local service over real TLS: the blocks go through WriteBlocks, the stored
// documents are read beside the writer, the file is made whole once per operation, and a
// store that refuses the write part-way leaves each block old or new as the operation's rule
// says: a synchronisation keeps every block it could write, a bootstrap stops at the refusal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>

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

const std::string stores[] = {"https://store-a.example:443", "https://store-b.example:443",
                              "https://store-c.example:443"};
const std::string old_document = R"({"tessary":{"catalogue":"as stored"}})";
const std::string fresh_document = R"({"tessary":{"catalogue":"fresh"}})";

class GroupedWrites : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    static const hlv::testing::temporary_folder folder("grouped-writes");
    service::trust_process_pki();
    setenv("HLV_MACHINE_REGISTRY", folder.file("machine.reg").c_str(), 1);  // none: production only
  }
  void SetUp() override {
    store::reset();
    store::set_feature_flag(store::utf8(Settings::names::feature_flag), true);
    for (const std::string& url : stores) production.set_store(url, fresh_document);
    production.set_domain("example.com", {stores[0], stores[1], stores[2]});
    *production_endpoint = make_service_endpoint(production.origin());
  }
  void store_old_blocks() {
    for (const std::string& url : stores) store::put_block(store::sites_list, store::block_name_for(url), old_document);
  }
  // "old", "fresh" or "none" for each store, in order.
  std::string held() {
    std::string kinds;
    for (const std::string& url : stores) {
      const std::optional<std::string> document = store::block(store::sites_list, store::block_name_for(url));
      kinds += !document ? "none " : *document == old_document ? "old " : "fresh ";
    }
    return kinds;
  }
  int synchronise() {
    std::set<wide_string> given{to_wide(stores[0]), to_wide(stores[1]), to_wide(stores[2])};
    return manager.bootstrap_config_store(&given);
  }

  service::service production;
  config_store_manager manager;
};

TEST_F(GroupedWrites, ASynchronisationUsesTheExtensionsAndMakesTheFileWholeOnce) {
  store_old_blocks();
  ASSERT_EQ(synchronise(), codes::success);
  EXPECT_EQ(held(), "fresh fresh fresh ");
  EXPECT_EQ(store::call_count("WriteBlock"), 3);
  for (const store::call& written : store::calls("WriteBlock")) EXPECT_NE(written.arguments[3], "(none)");
  for (const char* replaced : {"AddBlockToList", "SetSignature", "GetBlock"}) EXPECT_EQ(store::call_count(replaced), 0) << replaced;
  EXPECT_EQ(store::call_count("ReadBlock"), 3) << "each stored document, for the replay check";
  EXPECT_EQ(store::call_count("GetPublicKey"), 1) << "the key read once";
  EXPECT_EQ(store::call_count("FinishFolding"), 1);
  const std::optional<std::string> signature = store::signature(store::block_name_for(stores[1]));
  ASSERT_TRUE(signature.has_value());
  EXPECT_FALSE(signature->empty());
}

TEST_F(GroupedWrites, ASynchronisationKeepsEveryBlockTheStoreTookAndSaysOneWasRefused) {
  store_old_blocks();
  store::fail("WriteBlock", 2, store::codes::storage_failure);
  EXPECT_EQ(synchronise(), codes::settings_not_writable);
  EXPECT_EQ(held(), "fresh old fresh ");
  EXPECT_EQ(store::call_count("RemoveBlocks"), 0);
}

TEST_F(GroupedWrites, ASynchronisationWhoseWriteTheStoreRefusesWholeKeepsEveryOldBlock) {
  store_old_blocks();
  store::fail("WriteBlocks", 0, store::codes::busy);  // every write, however the blocks are gathered
  EXPECT_EQ(synchronise(), codes::settings_not_writable);
  EXPECT_EQ(held(), "old old old ");
  store::clear_faults();
  EXPECT_EQ(synchronise(), codes::success);
  EXPECT_EQ(held(), "fresh fresh fresh ");
}

TEST_F(GroupedWrites, AnEMailBootstrapStopsAtTheRefusedBlock) {
  store::fail("WriteBlock", 2, store::codes::storage_failure);
  std::map<wide_string, int> given{{to_wide(stores[0]), 0}, {to_wide(stores[1]), 0}, {to_wide(stores[2]), 0}};
  EXPECT_EQ(manager.bootstrap_config_store_by_email(u"user@example.com", &given), codes::settings_not_writable);
  EXPECT_EQ(held(), "fresh none none ");
  EXPECT_EQ(store::call_count("WriteBlock"), 2);
}

}  // namespace
}  // namespace ZRNConfigManager
