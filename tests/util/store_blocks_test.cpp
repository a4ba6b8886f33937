#include "src/util/store_blocks.h"

#include <gtest/gtest.h>

#include <exception>

namespace ZRNConfigManager {
namespace {

TEST(StoreBlocks, AStoreIsNamedByTheStandardBase64OfItsUrl) {
  EXPECT_EQ(block_name_of("https://a.example.org:443"), "aHR0cHM6Ly9hLmV4YW1wbGUub3JnOjQ0Mw==");
  EXPECT_EQ(store_url_of_block("aHR0cHM6Ly9hLmV4YW1wbGUub3JnOjQ0Mw=="), "https://a.example.org:443");
  // "+" and "/" stay: a block name is not the request's path segment.
  EXPECT_EQ(block_name_of("\xFB\xFF"), "+/8=");
}

TEST(StoreBlocks, TheSavedBlockDropsDoubleQuotesButTheMappingKeyDoesNot) {
  EXPECT_EQ(saved_block_name("\"https://a\""), block_name_of("https://a"));
  EXPECT_NE(block_name_of("\"https://a\""), block_name_of("https://a"));
}

TEST(StoreBlocks, ANameThatIsNotBase64Throws) {
  EXPECT_THROW(store_url_of_block("not*base64"), std::exception);
}

TEST(StoreBlocks, MappingsAndTheClaimAreReadUnderTheBlockList) {
  EXPECT_EQ(mapped_block_path(u"YQ=="), u"company\\sites\\YQ==");
  EXPECT_EQ(store_product_path(u"YQ=="), u"\\company\\sites\\YQ==\\tessary\\");
}

}  // namespace
}  // namespace ZRNConfigManager
