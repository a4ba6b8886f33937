// The SQLite settings store: what goes in comes back, and paths resolve in block documents.
#include <gtest/gtest.h>

#include "platform/settings_store/settings_store.h"
#include "src/util/text_conversions.h"
#include "tests/settings_store/store_test_support.h"

namespace {

namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
using Settings::SettingsInterface;
using ZRNConfigManager::to_wide;
using ZRNConfigManager::wide_string;

// Drives one store through its settings interface, reached as the fixture's `s`, and judges each
// call by its return code and by what it leaves in its output argument. The tests expect an empty
// store at the start, since several first assert that a value is absent and others count rows
// exactly. Most then write, read back through the matching getter, and write or remove again to
// see what is replaced and what stays. Outputs are preset to a value the call should not produce,
// so a getter that reports success without writing, or writes on failure, is caught. Block tests
// depend on order: a signature needs its block first, and replacing the block drops it.
const wide_string sites = names::store_block_list;

using SettingsStore = store_test::emptied_store;

// The flag starts out true so that an output cleared by a failed read would show. Both readers are
// asked the same questions throughout, before and after each write, so they cannot drift apart
// unnoticed.
TEST_F(SettingsStore, FeatureFlagsAreUnsetUntilWrittenAndBothReadersAgree) {
  bool enabled = true;
  EXPECT_EQ(codes::not_found, s->GetFeatureFlag(names::feature_flag, &enabled));
  EXPECT_EQ(codes::not_found, s->GetFeatureFlagWithoutLD(names::feature_flag, &enabled));
  EXPECT_TRUE(enabled) << "an output is written only on success";
  // False comes first, so a stored false has to be told apart from an unset flag, and the second
  // pass has to overwrite an existing row rather than insert a new one.
  for (bool value : {false, true}) {
    ASSERT_EQ(codes::success, s->SetFeatureFlag(names::feature_flag, value));
    // Each output starts as the opposite of what was written: for a stored false both begin true,
    // so a reader that returns success without assigning fails the comparison below.
    bool read = !value, read_without = !value;
    EXPECT_EQ(codes::success, s->GetFeatureFlag(names::feature_flag, &read));
    EXPECT_EQ(codes::success, s->GetFeatureFlagWithoutLD(names::feature_flag, &read_without));
    EXPECT_EQ(value, read);
    EXPECT_EQ(value, read_without);
  }
  // A value is stored by now, so this code comes from the null output and not from a missing flag.
  EXPECT_EQ(codes::bad_argument, s->GetFeatureFlag(names::feature_flag, nullptr));
}

// Numbers and strings share one key space under a path, and each entry remembers which of the two
// it is. The test follows three entries through writing, reading with the right and the wrong
// type, and removal.
TEST_F(SettingsStore, ModuleValuesKeepTheirTypeAndPathFormsAgree) {
  int number = -7;
  wide_string text = u"untouched";
  EXPECT_EQ(codes::not_found,
            s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &number));
  // Removing an entry that was not stored is reported as not_found rather than passed over as
  // success.
  EXPECT_EQ(codes::not_found, s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values,
                                               names::override_polling_interval));
  ASSERT_EQ(codes::success, s->SetNumeric(scopes::user, selectors::module_values, names::module_values,
                                          names::polling_interval, 21600000));
  // This path is spelled out with a backslash at both ends, while the read further down uses the
  // named constant. Both have to reach the same entry, so paths are compared in a normalized form.
  // The value -1 also shows that negative numbers survive and are not mistaken for a failure.
  ASSERT_EQ(codes::success, s->SetNumeric(scopes::user, selectors::module_values, u"\\configManager\\",
                                          names::override_polling_interval, -1));
  ASSERT_EQ(codes::success, s->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync,
                                         u"20240131T235959"));

  EXPECT_EQ(codes::success,
            s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &number));
  EXPECT_EQ(21600000, number);
  EXPECT_EQ(codes::success,
            s->GetNumeric(selectors::module_values, names::module_values, names::override_polling_interval, &number));
  EXPECT_EQ(-1, number);
  EXPECT_EQ(codes::success, s->GetString(selectors::module_values, names::module_values, names::last_sync, &text));
  EXPECT_EQ(u"20240131T235959", text);

  // The entry exists, so the answer is wrong_type and not not_found. A caller can thus tell a
  // missing setting from one stored as the other type, and no conversion is attempted in either
  // direction.
  EXPECT_EQ(codes::wrong_type,
            s->GetNumeric(selectors::module_values, names::module_values, names::last_sync, &number));
  EXPECT_EQ(codes::wrong_type,
            s->GetString(selectors::module_values, names::module_values, names::polling_interval, &text));
  // Removal checks the type as well: a numeric removal aimed at a string entry is refused instead
  // of deleting whatever bears that name.
  EXPECT_EQ(codes::wrong_type,
            s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values, names::last_sync));

  EXPECT_EQ(codes::success, s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values,
                                             names::override_polling_interval));
  // The variable still holds -1 from the earlier read, the very value just removed. Setting it to
  // 5 makes an assignment by the failed read visible.
  number = 5;
  EXPECT_EQ(codes::not_found,
            s->GetNumeric(selectors::module_values, names::module_values, names::override_polling_interval, &number));
  EXPECT_EQ(5, number);
  // The neighbour under the same path is still readable, so the removal took one entry and not the
  // whole path.
  EXPECT_EQ(codes::success,
            s->GetNumeric(selectors::module_values, names::module_values, names::polling_interval, &number));
}

// Each call breaks one part of the addressing scheme, such as the selector, scope, path, name,
// mode, category or document, and keeps the rest plausible. All of them have to answer
// bad_argument, which sets a malformed request apart from a well-formed one that finds nothing.
TEST_F(SettingsStore, SelectorsScopesAndCategoriesOutsideTheLayoutAreRefused) {
  int number = 0;
  wide_string text;
  bool flag = false;
  EXPECT_EQ(codes::bad_argument, s->InitSettingsOrder(2));
  // Module values are not readable through the blocks selector, even with a path and name that are
  // valid for module values.
  EXPECT_EQ(codes::bad_argument,
            s->GetNumeric(selectors::blocks, names::module_values, names::polling_interval, &number));
  // Scope and selector are swapped here. Both are plain integers, so the compiler accepts the
  // mistake and the store has to catch it at run time.
  EXPECT_EQ(codes::bad_argument,
            s->SetNumeric(selectors::module_values, scopes::user, names::module_values, names::polling_interval, 1));
  EXPECT_EQ(codes::bad_argument,
            s->SetString(selectors::managed, selectors::module_values, names::module_values, u"x", u"y"));
  // A path made of nothing but separators is empty once normalized, and an empty path addresses
  // nothing.
  EXPECT_EQ(codes::bad_argument,
            s->SetNumeric(scopes::user, selectors::module_values, u"\\", names::polling_interval, 1));
  EXPECT_EQ(codes::bad_argument, s->GetSubPathCount(2, sites, &number));
  // The last argument says how to read the value. Here it is 0 instead of block_document, and the
  // call is refused before it matters that no block named a exists.
  EXPECT_EQ(codes::bad_argument, s->GetBoolean(selectors::blocks, sites + u"\\a\\", u"b", &flag, 0));
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(0, 0, sites, u"YQ==", 1, u"{}"));
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(3, 1, sites, u"YQ==", 1, u"{}"));
  // The mode must be replace_block or keep_block; 2 is neither, and it is refused rather than
  // treated as one of them.
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==", 2, u"{}"));
  // A block name becomes one component of a path such as the one GetBoolean takes, so a backslash
  // inside it would make the name look like two components.
  EXPECT_EQ(codes::bad_argument,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"a\\b", Settings::replace_block, u"{}"));
  // An empty name would leave the block without a path component of its own, so it could not be
  // addressed.
  EXPECT_EQ(codes::bad_argument,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"", Settings::replace_block, u"{}"));
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(selectors::managed, scopes::block_list, u"\\\\", u"YQ==",
                                                   Settings::replace_block, u"{}"));
  // The document is parsed when it is written, so broken JSON is turned away here and does not
  // surface later in a reader.
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"YQ==",
                                                   Settings::replace_block, u"{not json"));
  // The accepted categories are 1, 2 and 4 to 8, as the mapping test shows. The list tries both
  // sides of that range, the gap at 3, and a negative number.
  for (int category : {0, 3, 9, -1})
    EXPECT_EQ(codes::bad_argument, s->SetPathMapping(selectors::managed, category, u"x")) << category;
  EXPECT_EQ(codes::bad_argument, s->SetPublicKey(0, u"key"));
  EXPECT_EQ(codes::bad_argument, s->RemoveBlocks(0, u"https://a"));
  EXPECT_EQ(codes::bad_argument, s->ResetPathMapping(2));
  // The count goes through a valid selector and path, so its 0 speaks for the list itself: none of
  // the refused blocks above left a row behind.
  EXPECT_EQ(codes::success, s->GetSubPathCount(selectors::blocks, sites, &number));
  EXPECT_EQ(0, number) << "nothing refused was stored";
}

// Follows a list of blocks from empty to filled, then one block through signing, a refused
// overwrite and a replacement. The signature belongs to the exact document it was set on.
TEST_F(SettingsStore, BlocksAreListedByNameAndCarryTheirSignature) {
  int count = -1;
  EXPECT_EQ(codes::success, s->GetSubPathCount(selectors::blocks, sites, &count)) << "an empty list is a list";
  EXPECT_EQ(0, count);
  // The names go in out of order on purpose, so that a listing in insertion order would fail
  // below. Each document contains its own name, which ties the text read back later to the right
  // block.
  for (auto name : {u"Yw==", u"YQ==", u"Yg=="})
    ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, name,
                                                Settings::replace_block, u"{\"n\":\"" + wide_string(name) + u"\"}"));
  // The same name in a second list has to stay a separate block: it must not replace the one in
  // sites or raise that list's count. It also shows that a bare null is accepted as a document.
  ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, u"\\company\\other", u"YQ==",
                                              Settings::replace_block, u"null"));

  // This spelling lacks the leading backslash and has a trailing one, yet counts the same list.
  EXPECT_EQ(codes::success, s->GetSubPathCount(selectors::blocks, u"company\\sites\\", &count));
  EXPECT_EQ(3, count);
  std::vector<wide_string> names;
  for (int i = 0; i < 3; ++i) {
    wide_string name;
    ASSERT_EQ(codes::success, s->GetSubPath(selectors::blocks, sites, i, &name));
    names.push_back(name);
  }
  // Names come back in order of their characters: the three differ in the second one, and Q sorts
  // before g, which sorts before w. Index-based reading relies on a stable order, since each
  // GetSubPath call is a separate query by position.
  EXPECT_EQ((std::vector<wide_string>{u"YQ==", u"Yg==", u"Yw=="}), names);
  wide_string name = u"kept";
  // With three blocks the valid indexes are 0 to 2. Index 3 is the ordinary end of a listing and
  // gives not_found, while -1 can never be valid and gives bad_argument. Neither touches the
  // output.
  EXPECT_EQ(codes::not_found, s->GetSubPath(selectors::blocks, sites, 3, &name));
  EXPECT_EQ(codes::bad_argument, s->GetSubPath(selectors::blocks, sites, -1, &name));
  EXPECT_EQ(u"kept", name);

  // A signature can only be attached to a block that exists. The call takes a name and no list
  // path, so the block has to be added first.
  EXPECT_EQ(codes::not_found, s->SetSignature(selectors::managed, u"ZA==", u"sig"));
  ASSERT_EQ(codes::success, s->SetSignature(selectors::managed, u"Yg==", u"header.payload.sig"));
  SettingsInterface::BlockRecord block;
  ASSERT_EQ(codes::success, s->GetBlock(sites, u"Yg==", &block));
  EXPECT_EQ(u"{\"n\":\"Yg==\"}", block.json_text);
  EXPECT_TRUE(block.has_signature);
  EXPECT_EQ(u"header.payload.sig", block.signature);

  // keep_block refuses to overwrite and says so with already_exists. The block and its signature
  // are left to the replace_block call below.
  EXPECT_EQ(codes::already_exists,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"Yg==", Settings::keep_block, u"{}"));
  ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"Yg==",
                                              Settings::replace_block, u"{\"new\":1}"));
  // The same record is filled again, and it still holds the signature from the first read. The
  // getter therefore has to clear has_signature and not merely skip it when there is none.
  ASSERT_EQ(codes::success, s->GetBlock(sites, u"Yg==", &block));
  EXPECT_EQ(u"{\"new\":1}", block.json_text);
  EXPECT_FALSE(block.has_signature) << "the old signature does not sign the new document";

  std::vector<SettingsInterface::BlockRecord> all;
  // Unlike GetSubPath, this listing spans every list: three blocks in sites and one in the other
  // list make four. Records are ordered by list path first, so \company\other precedes the sites
  // list although its block was added last.
  ASSERT_EQ(codes::success, s->ListBlocks(&all));
  ASSERT_EQ(4u, all.size());
  EXPECT_EQ(u"\\company\\other", all[0].list_path);
  EXPECT_EQ(u"null", all[0].json_text);
}

// Mappings and the public key are single values that a later write replaces, one per category for
// the mappings and one in all for the key. Both are stored as plain text, without a check that a
// mapping leads to an existing block.
TEST_F(SettingsStore, PathMappingsAndPublicKeyRoundTrip) {
  wide_string text = u"untouched";
  EXPECT_EQ(codes::not_found, s->GetPathMapping(selectors::managed, Settings::categories::machine_app_settings, &text));
  EXPECT_EQ(codes::not_found, s->GetPublicKey(selectors::managed, &text));
  EXPECT_EQ(u"untouched", text);
  // These are all the categories the store accepts; 3 is missing because it is refused. Each gets
  // a path ending in its own number, so no two mappings are alike.
  for (int category : {1, 2, 4, 5, 6, 7, 8})
    ASSERT_EQ(codes::success, s->SetPathMapping(selectors::managed, category,
                                                u"company\\sites\\YQ==\\" + to_wide(std::to_string(category))));
  // This category already has a path from the loop, so the write replaces it. That is why the
  // listing below still holds seven entries and not eight.
  ASSERT_EQ(codes::success, s->SetPathMapping(selectors::managed, Settings::categories::vantel_settings,
                                              u"company\\sites\\Yg==\\tessary\\appSettings\\windows\\vantel"));
  EXPECT_EQ(codes::success, s->GetPathMapping(selectors::managed, Settings::categories::vantel_settings, &text));
  EXPECT_EQ(u"company\\sites\\Yg==\\tessary\\appSettings\\windows\\vantel", text);
  std::vector<std::pair<int, wide_string>> mappings;
  ASSERT_EQ(codes::success, s->ListPathMappings(&mappings));
  ASSERT_EQ(7u, mappings.size());
  // The listing is ordered by category number, from 1 up to 8.
  EXPECT_EQ(1, mappings.front().first);
  EXPECT_EQ(8, mappings.back().first);
  EXPECT_EQ(codes::success, s->ResetPathMapping(selectors::managed));
  EXPECT_EQ(codes::success, s->ResetPathMapping(selectors::managed)) << "nothing to reset is still reset";
  // The reset clears the mappings themselves, so a category that was readable a moment ago is
  // unset again.
  EXPECT_EQ(codes::not_found, s->GetPathMapping(selectors::managed, Settings::categories::vantel_settings, &text));

  // The line breaks are part of the value and have to survive, including the one at the end.
  const wide_string pem = u"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n";
  ASSERT_EQ(codes::success, s->SetPublicKey(selectors::managed, pem));
  EXPECT_EQ(codes::success, s->GetPublicKey(selectors::managed, &text));
  EXPECT_EQ(pem, text);
  // The second key takes the place of the first. The text is no certificate, which shows that the
  // store keeps the key as given and leaves its format to the caller.
  ASSERT_EQ(codes::success, s->SetPublicKey(selectors::managed, u"rotated"));
  EXPECT_EQ(codes::success, s->GetPublicKey(selectors::managed, &text));
  EXPECT_EQ(u"rotated", text);

  std::string path;
  EXPECT_EQ(codes::success, s->GetStorePath(&path));
  EXPECT_EQ(store_test::store_file(), path);
}

// One row of the GetBoolean table: a document to store, the place to look in it, and the outcome.
struct boolean_case {
  // Printed with each failed check, since all rows run through the same assertions.
  const char* what;
  std::u16string document;
  std::u16string path;  // after "\company\sites\<block>"
  std::u16string name;
  int code;
  // The value to read on success. For a failing row it only decides the starting value, which must
  // then survive the call.
  bool value;
};

// A boolean path runs through two worlds: the first components pick a list and a block in the
// database, the remaining ones walk down the objects of that block's JSON document, and the name
// is the member to read at the end.
TEST_F(SettingsStore, GetBooleanResolvesListBlockAndJsonMembers) {
  // The rows draw the line between two failures. If the member is there but is not a JSON true or
  // false, the answer is wrong_type, and that includes null, 1 and the string "true". If the walk
  // breaks off earlier, at a missing or differently cased section, an array or a null document,
  // the answer is not_found. Depth is free: the member may sit at the top level or several objects
  // down.
  const std::vector<boolean_case> cases = {
      {"claim", u"{\"tessary\":{\"useForAppConfig\":true}}", u"\\tessary\\", u"useForAppConfig", codes::success, true},
      {"no claim", u"{\"tessary\":{\"useForAppConfig\":false}}", u"\\tessary\\", u"useForAppConfig", codes::success, false},
      {"no trailing backslash", u"{\"tessary\":{\"useForAppConfig\":true}}", u"\\tessary", u"useForAppConfig",
       codes::success, true},
      {"string true", u"{\"tessary\":{\"useForAppConfig\":\"true\"}}", u"\\tessary\\", u"useForAppConfig",
       codes::wrong_type, false},
      {"number", u"{\"tessary\":{\"useForAppConfig\":1}}", u"\\tessary\\", u"useForAppConfig", codes::wrong_type, false},
      {"null member", u"{\"tessary\":{\"useForAppConfig\":null}}", u"\\tessary\\", u"useForAppConfig", codes::wrong_type,
       false},
      {"missing member", u"{\"tessary\":{}}", u"\\tessary\\", u"useForAppConfig", codes::not_found, false},
      {"missing section", u"{\"other\":{}}", u"\\tessary\\", u"useForAppConfig", codes::not_found, false},
      {"section not an object", u"{\"tessary\":[true]}", u"\\tessary\\", u"useForAppConfig", codes::not_found, false},
      {"null document", u"null", u"\\tessary\\", u"useForAppConfig", codes::not_found, false},
      {"deeper", u"{\"tessary\":{\"appSettings\":{\"windows\":{\"on\":true}}}}", u"\\tessary\\appSettings\\windows",
       u"on", codes::success, true},
      {"top level", u"{\"useForAppConfig\":true}", u"\\", u"useForAppConfig", codes::success, true},
      {"case matters", u"{\"Tessary\":{\"useForAppConfig\":true}}", u"\\tessary\\", u"useForAppConfig",
       codes::not_found, false},
  };
  for (const auto& c : cases) {
    // Every row replaces the same block, so it sees only its own document and nothing from the row
    // before.
    ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, u"aHR0cHM6Ly9h",
                                                Settings::replace_block, c.document))
        << c.what;
    // For the claim row this starts false and must turn true; for the string row it starts true
    // and must stay true.
    bool value = !c.value;
    EXPECT_EQ(c.code, s->GetBoolean(selectors::blocks, sites + u"\\aHR0cHM6Ly9h" + c.path, c.name, &value,
                                    Settings::block_document))
        << c.what;
    bool expected = c.code == codes::success ? c.value : !c.value;  // a failure leaves the output alone
    EXPECT_EQ(expected, value) << c.what;
  }
  bool value = false;
  // The first path names a block that is not in the list; the second names the existing block
  // under a list that does not hold it. A block is found by list and name together, so both miss.
  EXPECT_EQ(codes::not_found, s->GetBoolean(selectors::blocks, sites + u"\\bm90aGVyZQ==\\tessary\\", names::claim_flag,
                                            &value, Settings::block_document));
  EXPECT_EQ(codes::not_found, s->GetBoolean(selectors::blocks, u"\\company\\elsewhere\\aHR0cHM6Ly9h\\",
                                            names::claim_flag, &value, Settings::block_document));
}

// The caller passes a URL and the store derives the block name from it, dropping quotes first. Two
// blocks are set up so that the test can see both what goes and what stays.
TEST_F(SettingsStore, RemoveBlocksRemovesTheBlockTheModuleNamesAfterTheUrl) {
  // "https://a.example:443" and the same with quotes both name the block of the URL without quotes.
  const wide_string name = u"aHR0cHM6Ly9hLmV4YW1wbGU6NDQz";
  ASSERT_EQ(codes::success,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, name, Settings::replace_block, u"{}"));
  ASSERT_EQ(codes::success, s->SetSignature(selectors::managed, name, u"sig"));
  ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites,
                                              u"aHR0cHM6Ly9iLmV4YW1wbGU6NDQz", Settings::replace_block, u"{}"));
  // The mapping points into the block about to be removed, which lets the test see whether removal
  // also touches mappings.
  ASSERT_EQ(codes::success, s->SetPathMapping(selectors::managed, Settings::categories::machine_app_settings,
                                              u"company\\sites\\" + name + u"\\tessary"));

  // The quotes sit in the middle of the host, so stripping them only at the ends of the URL would
  // yield another name and miss the block.
  EXPECT_EQ(codes::success, s->RemoveBlocks(selectors::managed, u"https://a.\"example\":443"));
  SettingsInterface::BlockRecord block;
  EXPECT_EQ(codes::not_found, s->GetBlock(sites, name, &block));
  EXPECT_EQ(codes::success, s->GetBlock(sites, u"aHR0cHM6Ly9iLmV4YW1wbGU6NDQz", &block)) << "another store's block stays";
  wide_string mapping;
  EXPECT_EQ(codes::success, s->GetPathMapping(selectors::managed, Settings::categories::machine_app_settings, &mapping))
      << "mappings are the caller's to reset";
  // The unquoted form names the same block, which is already gone, and removing nothing is
  // reported as not_found.
  EXPECT_EQ(codes::not_found, s->RemoveBlocks(selectors::managed, u"https://a.example:443"));

  ASSERT_EQ(codes::success,
            s->AddBlockToList(selectors::managed, scopes::block_list, sites, name, Settings::replace_block, u"{}"));
  ASSERT_EQ(codes::success, s->GetBlock(sites, name, &block));
  EXPECT_FALSE(block.has_signature) << "the signature went with the block";
}

// The text as a JSON string literal.
wide_string json_string(const wide_string& text) {
  wide_string quoted = u"\"";
  // Works on single UTF-16 units, so a surrogate pair is copied as its two halves in order and
  // stays intact. Quote and backslash get a backslash in front: a"b becomes "a\"b" with its outer
  // quotes.
  for (char16_t c : text) {
    if (c == u'"' || c == u'\\') quoted += u'\\';
    // A NUL is written as a six-character escape because JSON does not allow raw control
    // characters in a string. Other control characters are copied unchanged, so callers must not
    // pass them.
    if (c == u'\0')
      quoted += u"\\u0000";
    else
      quoted += c;
  }
  return quoted + u"\"";
}

// Sends the same awkward text through every place where the store takes free text: path, name,
// value, block name, document, signature and mapping. Text pasted into an SQL statement instead of
// bound to it would break or alter at least one of these.
TEST_F(SettingsStore, HostileTextIsStoredAndReadBackVerbatim) {
  // The texts cover quotes and statement separators, the markers SQLite uses for bound parameters,
  // characters outside ASCII including one that needs a surrogate pair, and an embedded NUL. The
  // last is built with an explicit length of 10, three characters, the NUL and six more, because a
  // plain literal would end at the NUL.
  const std::vector<wide_string> texts = {
      u"x'; DROP TABLE blocks; --",
      u"\"quoted\" and 'single' ; SELECT * FROM module_values WHERE 1=1 OR ''='",
      u"?1 ?2 :name @p $v %s",
      u"caf\u00e9 \u4e2d\u6587 \U0001F600",
      wide_string(u"nul\0inside", 10),
  };
  for (const auto& text : texts) {
    SCOPED_TRACE(ZRNConfigManager::to_utf8(text));
    // The text serves as path, name and value in one call, so a mix-up of quoting in any of the
    // three positions shows up in the read that follows.
    ASSERT_EQ(codes::success, s->SetString(4, 2, text, text, text));
    wide_string read;
    EXPECT_EQ(codes::success, s->GetString(2, text, text, &read));
    EXPECT_EQ(text, read);

    const wide_string document = u"{\"v\":" + json_string(text) + u"}";
    // Here the text is the raw block name and also sits escaped inside the document. The document
    // must come back character for character, so the store may parse it but must not write it out
    // again in its own form.
    ASSERT_EQ(codes::success, s->AddBlockToList(selectors::managed, scopes::block_list, sites, text,
                                                Settings::replace_block, document));
    ASSERT_EQ(codes::success, s->SetSignature(selectors::managed, text, text));
    SettingsInterface::BlockRecord block;
    ASSERT_EQ(codes::success, s->GetBlock(sites, text, &block));
    EXPECT_EQ(text, block.name);
    EXPECT_EQ(document, block.json_text);
    EXPECT_EQ(text, block.signature);

    // One category is reused for all texts, so each pass also overwrites the mapping of the
    // previous one.
    ASSERT_EQ(codes::success, s->SetPathMapping(selectors::managed, 7, text));
    ASSERT_EQ(codes::success, s->GetPathMapping(selectors::managed, 7, &read));
    EXPECT_EQ(text, read);
  }
  int count = 0;
  // Five distinct texts were used as block names, so five blocks must be listed. Fewer would mean
  // that two names were cut or folded into one, as would happen to a name ended at its NUL.
  EXPECT_EQ(codes::success, s->GetSubPathCount(selectors::blocks, sites, &count));
  EXPECT_EQ(static_cast<int>(texts.size()), count) << "every table is still there";
}

TEST_F(SettingsStore, TextThatIsNotUtf16IsRefusedAndNothingIsStored) {
  // 0xD800 is the first half of a surrogate pair. Without its second half it stands for no
  // character and has no valid UTF-8 form.
  const wide_string lone_surrogate(1, static_cast<char16_t>(0xD800));
  // The same bad unit is tried as a value, as a block name and as the name in a removal. The
  // removal gives bad_argument and not not_found, so text is checked even where it is only used
  // for a lookup.
  EXPECT_EQ(codes::bad_argument, s->SetString(scopes::user, selectors::module_values, names::module_values,
                                              names::last_sync, lone_surrogate));
  EXPECT_EQ(codes::bad_argument, s->AddBlockToList(selectors::managed, scopes::block_list, sites, lone_surrogate,
                                                   Settings::replace_block, u"{}"));
  EXPECT_EQ(codes::bad_argument,
            s->RemoveNumeric(scopes::user, selectors::module_values, names::module_values, lone_surrogate));
  wide_string text;
  EXPECT_EQ(codes::not_found, s->GetString(selectors::module_values, names::module_values, names::last_sync, &text));
  EXPECT_EQ(codes::success,
            s->SetString(scopes::user, selectors::module_values, names::module_values, names::last_sync, u"ok"))
      << "the connection is usable after a refused write";
}

}  // namespace
