/*
 * Runs the manager's settings steps against an in-process double that records calls and can be
 * told to refuse one. One step points seven category mappings at a store's block, and another
 * saves the store's document and signature as that block. The tests check both the calls made and
 * what the double holds afterwards, above all that a refusal part-way leaves the earlier state.
 * The double's state is shared by the whole process, so it is reset before each test and before
 * each case that needs a fresh start. The last suite checks how a document is judged to hold app
 * settings.
 */
#include <gtest/gtest.h>

#include <optional>

#include "src/util/text_conversions.h"
#include "tests/support/engine_steps.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;
namespace categories = Settings::categories;

const std::string store_a = "https://store-a.example:443";
const std::string store_b = "https://store-b.example:443";
// Row n here belongs to row n of mapping_suffixes, so the two tables must change together. The
// order is itself checked, as the order in which the mappings are set.
const int mapping_order[] = {categories::machine_app_settings, categories::user_app_settings,
                             categories::user_root_settings,   categories::vantel_settings,
                             categories::store_address,        categories::product_settings,
                             categories::machine_root_settings};
// Rows 0 and 1 share a suffix, as do rows 2 and 6: the machine and user categories read the same
// part of the document.
const char* const mapping_suffixes[] = {
    "\\tessary\\appSettings\\windows",      "\\tessary\\appSettings\\windows",
    "\\tessary\\appSettings\\windows\\root", "\\tessary\\appSettings\\windows\\vantel",
    "\\url",                                 "\\tessary",
    "\\tessary\\appSettings\\windows\\root"};

std::string mapping_for(const std::string& block_name, int row) {
  return "company\\sites\\" + block_name + mapping_suffixes[row];
}

class AppSettingsApplier : public testing::Test {
 protected:
  void SetUp() override { store::reset(); }
  config_store_manager manager{nullptr};
};

TEST_F(AppSettingsApplier, SetsTheSevenMappingsInOrder) {
  // This step returns 1 for success and 0 for failure, while save_config_store_payload below
  // returns 0 for success and a code otherwise.
  EXPECT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_a)), 1);
  const auto set = store::calls("SetPathMapping");
  ASSERT_EQ(set.size(), 7u);
  const std::string block = store::block_name_for(store_a);
  for (int row = 0; row < 7; ++row) {
    // The double records arguments as text, hence the decimal() around the selector and the
    // category.
    EXPECT_EQ(set[row].arguments,
              (std::vector<std::string>{store::decimal(Settings::selectors::managed),
                                        store::decimal(mapping_order[row]), mapping_for(block, row)}));
  }
}

TEST_F(AppSettingsApplier, LeavesMappingsThatAlreadyNameTheStore) {
  store_engine::of(manager).set_config_store_category_path(to_wide(store_a));
  // Forgets the recorded calls but keeps the mappings, so the second application finds them in
  // place and the counts below are its own.
  store::clear_calls();
  EXPECT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_a)), 1);
  EXPECT_EQ(store::call_count("GetPathMapping"), 7);
  EXPECT_EQ(store::call_count("SetPathMapping"), 0);
}

TEST_F(AppSettingsApplier, RewritesEveryMappingOfAnotherStore) {
  store_engine::of(manager).set_config_store_category_path(to_wide(store_a));
  store::clear_calls();
  EXPECT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_b)), 1);
  const auto set = store::calls("SetPathMapping");
  ASSERT_EQ(set.size(), 7u);
  // Argument 1 is the category: even the first mapping is written again, so none is skipped
  // because some store was already applied.
  EXPECT_EQ(set.front().arguments[1], store::decimal(categories::machine_app_settings));
  for (int row = 0; row < 7; ++row)
    EXPECT_EQ(store::path_mapping(mapping_order[row]), mapping_for(store::block_name_for(store_b), row));
}

// A mapping refused part-way puts back what every category held before: the client never
// reads part of its settings from one store and the rest from another, or from none.
TEST_F(AppSettingsApplier, ARefusedMappingPutsBackThePreviousOnes) {
  const std::string block_a = store::block_name_for(store_a);
  const struct {
    const char* what;
    bool a_applied_before;
    // With 4, three mappings already name store b at the refusal and have to be undone; with 1,
    // none has changed yet.
    int refused_row;  // 1-based call of SetPathMapping that fails
  } cases[] = {
      {"store a was applied; the fourth row is refused", true, 4},
      {"nothing was applied; the fourth row is refused", false, 4},
      {"store a was applied; the first row is refused", true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once per test, not once per case, so without this the second case would start
    // with the mappings of the first.
    store::reset();
    if (c.a_applied_before) {
      ASSERT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_a)), 1);
    }
    // Set only after store a has been applied, so that the refusal falls in the switch to store b
    // and not in the preparation.
    store::fail("SetPathMapping", c.refused_row, store::codes::storage_failure);
    EXPECT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_b)), 0);
    for (int row = 0; row < 7; ++row) {
      // Where nothing was applied before, each category must end with no mapping at all, not with
      // an empty one.
      const auto expected = c.a_applied_before ? std::optional<std::string>(mapping_for(block_a, row)) : std::nullopt;
      EXPECT_EQ(store::path_mapping(mapping_order[row]), expected) << row;
    }
  }
}

// The old mappings are read before any is written. If each row were read and written in turn, two
// writes would already have happened when the third read failed.
TEST_F(AppSettingsApplier, AnUnreadableMappingChangesNone) {
  store::fail("GetPathMapping", 3, store::codes::storage_failure);
  EXPECT_EQ(store_engine::of(manager).set_config_store_category_path(to_wide(store_a)), 0);
  EXPECT_EQ(store::call_count("SetPathMapping"), 0);
}

// The block's name comes from the URL with its quotes removed, while the mappings are built from
// the URL as given, so for such a URL the two names differ.
TEST_F(AppSettingsApplier, NamesTheBlockWithoutQuotesAndTheMappingsWithThem) {
  const std::string quoted = "https://store\"a\".example:443";
  payload answer(u"{\"tessary\":{}}", u"token");
  EXPECT_EQ(store_engine::of(manager).save_config_store_payload(step_context().self(), to_wide(quoted), answer), 0);
  store_engine::of(manager).set_config_store_category_path(to_wide(quoted));

  const std::string block_without = store::block_name_for("https://storea.example:443");
  EXPECT_EQ(store::block(store::sites_list, block_without), "{\"tessary\":{}}");
  EXPECT_EQ(store::signature(block_without), "token");
  // Written out instead of computed, so the expectation does not rest on how block_name_for treats
  // quotes.
  const std::string base64_with_quotes = "aHR0cHM6Ly9zdG9yZSJhIi5leGFtcGxlOjQ0Mw==";
  EXPECT_EQ(store::path_mapping(categories::machine_app_settings), mapping_for(base64_with_quotes, 0));
}

// A payload built without text holds JSON null, which is still saved, as the text null. Its
// signature is empty, so no signature call is made.
TEST_F(AppSettingsApplier, StoresANullDocumentWithoutASignature) {
  payload answer;
  EXPECT_EQ(store_engine::of(manager).save_config_store_payload(step_context().self(), to_wide(store_a), answer), 0);
  EXPECT_EQ(store::block(store::sites_list, store::block_name_for(store_a)), "null");
  EXPECT_EQ(store::call_count("SetSignature"), 0);
}

// The block is written before its signature, so a refused block ends the save with nothing to
// undo.
TEST_F(AppSettingsApplier, ReportsARefusedBlockAndStoresNoSignature) {
  store::fail("AddBlockToList", 1, store::codes::storage_failure);
  payload answer(u"{}", u"token");
  EXPECT_EQ(store_engine::of(manager).save_config_store_payload(step_context().self(), to_wide(store_a), answer), codes::settings_not_writable);
  EXPECT_EQ(store::call_count("SetSignature"), 0);
}

// Never a document without the signature it came with: a refused signature puts back the
// block as it was, or removes a block that was new.
TEST_F(AppSettingsApplier, ARefusedSignaturePutsBackThePreviousBlock) {
  const std::string block = store::block_name_for(store_a);
  for (bool stored_before : {true, false}) {
    SCOPED_TRACE(stored_before ? "stored before" : "new");
    store::reset();
    if (stored_before) {
      // Placed directly in the double, not through the manager, so the old state does not depend
      // on the code under test.
      store::put_block(store::sites_list, block, "{\"v\":1}");
      store::set_signature(block, "old token");
    }
    store::fail("SetSignature", 1, store::codes::storage_failure);
    payload answer(u"{\"v\":2}", u"new token");
    EXPECT_EQ(store_engine::of(manager).save_config_store_payload(step_context().self(), to_wide(store_a), answer), codes::settings_not_writable);
    EXPECT_EQ(store::block(store::sites_list, block),
              stored_before ? std::optional<std::string>("{\"v\":1}") : std::nullopt);
    // The old signature has to survive along with the old block, since the new one would not match
    // the restored document.
    EXPECT_EQ(store::signature(block), stored_before ? std::optional<std::string>("old token") : std::nullopt);
  }
}

// The previous block is read first because it is what a refused signature would put back. If it
// cannot be read, the save stops before writing anything.
TEST_F(AppSettingsApplier, AnUnreadableBlockIsNotReplaced) {
  store::fail("GetBlock", 1, store::codes::storage_failure);
  payload answer(u"{}", u"token");
  EXPECT_EQ(store_engine::of(manager).save_config_store_payload(step_context().self(), to_wide(store_a), answer), codes::settings_not_writable);
  EXPECT_EQ(store::call_count("AddBlockToList"), 0);
}

// Holds plain pointers, which is enough because the cases are string literals that live as long as
// the program.
struct document_case {
  const char16_t* document;
  int configured;
  const char* afterwards;  // the document as callers then store it
};

// Has no SetUp of its own, so the test body resets the double itself.
class AppSettingsPresence : public testing::TestWithParam<document_case> {};

TEST_P(AppSettingsPresence, IsANonNullMember) {
  store::reset();
  config_store_manager manager(nullptr);
  payload answer(GetParam().document, u"");
  EXPECT_EQ(manager.is_app_settings_configured(answer), GetParam().configured);
  // The check changes the payload it is given: looking up a missing member inserts it as null, so
  // {} comes out as {"tessary":{"appSettings":null}}. Callers that save the payload afterwards
  // store that form.
  EXPECT_EQ(answer.value.serialize(), GetParam().afterwards);
}

// Only null or absence counts as not configured, so false gives 1. A null document turns into an
// object during the lookup, while text and arrays stay as they were.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppSettingsPresence,
    testing::Values(document_case{u"{\"tessary\":{\"appSettings\":{}}}", 1, "{\"tessary\":{\"appSettings\":{}}}"},
                    document_case{u"{\"tessary\":{\"appSettings\":false}}", 1, "{\"tessary\":{\"appSettings\":false}}"},
                    document_case{u"{\"tessary\":{}}", 0, "{\"tessary\":{\"appSettings\":null}}"},
                    document_case{u"{}", 0, "{\"tessary\":{\"appSettings\":null}}"},
                    document_case{u"null", 0, "{\"tessary\":{\"appSettings\":null}}"},
                    // Shapes the inserting lookup cannot enter: 0, never an exception.
                    document_case{u"\"text\"", 0, "\"text\""},
                    document_case{u"{\"tessary\":\"text\"}", 0, "{\"tessary\":\"text\"}"},
                    document_case{u"[1,2]", 0, "[1,2]"}));

}  // namespace
}  // namespace ZRNConfigManager
