// The settings store's rules as one table: each scenario starts from an empty store and is a
// list of calls with the code and the outputs each must give. The same table runs against
// the SQLite store and against the test double, so the double cannot answer otherwise than
// the store it stands for.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/settings_store/settings_store.h"
#include "src/outside/settings_interface.h"
#include "src/util/store_blocks.h"
#include "src/util/text_conversions.h"
#include "tests/settings_store/store_rules.h"

namespace {

namespace codes = hlv::settings_store::codes;
namespace names = Settings::names;
namespace scopes = Settings::scopes;
namespace selectors = Settings::selectors;
namespace categories = Settings::categories;
using Settings::SettingsInterface;
using text = std::u16string;

// ---- What a call gave: its code and what it wrote to its outputs ----

const text untouched = u"untouched";  // the outputs kept what the caller put there

struct answer {
  int code;
  text output;  // empty for a call without outputs
  bool operator==(const answer& other) const { return code == other.code && output == other.output; }
};

// For messages: ASCII as is, anything else as \uXXXX.
std::string printable(const text& value) {
  std::ostringstream out;
  for (char16_t unit : value) {
    if (unit >= 0x20 && unit < 0x7F) {
      out << static_cast<char>(unit);
    } else {
      out << "\\u" << std::hex << std::setw(4) << std::setfill('0') << static_cast<int>(unit) << std::dec;
    }
  }
  return out.str();
}

void PrintTo(const answer& a, std::ostream* out) { *out << "code " << a.code << ", output \"" << printable(a.output) << '"'; }

answer done() { return {codes::success, u""}; }               // a write that succeeded
answer gives(const text& output) { return {codes::success, output}; }  // a read and what it wrote
answer fails(int code) { return {code, u""}; }                // a write refused with code
answer leaves(int code) { return {code, untouched}; }         // a read refused with code, outputs kept

// ---- The calls, named after the operations ----

struct call {
  std::string shown;
  std::function<answer(SettingsInterface&)> run;
};

struct step {
  call made;
  answer expected;
};

struct scenario {
  const char* name;
  std::vector<step> steps;
  // Changes the store for the rest of its process (OpenForReading): run in a process of its own.
  bool alone = false;
};

void PrintTo(const scenario& s, std::ostream* out) { *out << s.name; }

// Whether a read is given somewhere to write or a null output pointer.
enum class out { given, null };

std::string shown_argument(const text& value) { return '"' + printable(value) + '"'; }
std::string shown_argument(unsigned value) { return std::to_string(value); }
std::string shown_argument(int value) { return std::to_string(value); }
std::string shown_argument(bool value) { return value ? "true" : "false"; }
std::string shown_argument(out value) { return value == out::null ? "null" : "&out"; }

template <typename... Arguments>
std::string shown(const char* operation, const Arguments&... arguments) {
  std::string line = std::string(operation) + "(";
  bool first = true;
  ((line += (first ? "" : ", ") + shown_argument(arguments), first = false), ...);
  return line + ")";
}

constexpr int untouched_number = -424242;
const text untouched_text = u"\x1f(untouched)";

text rendered(int number) { return number == untouched_number ? untouched : ZRNConfigManager::to_wide(std::to_string(number)); }
text rendered(const text& value) { return value == untouched_text ? untouched : value; }
text rendered(const SettingsInterface::BlockRecord& block) {
  return block.list_path + u" " + block.name + u" " + block.json_text +
         (block.has_signature ? u" signed " + block.signature : text(u" unsigned"));
}
template <typename Item>
text rendered_list(const std::vector<Item>& items, std::function<text(const Item&)> render) {
  text joined;
  for (const Item& item : items) joined += (joined.empty() ? u"" : u" | ") + render(item);
  return joined;
}

// A read of a number or a text: the output starts as a value no store gives.
template <typename Value, typename Read>
answer read_into(out where, Value start, Read read) {
  Value value = start;
  const int code = read(where == out::null ? nullptr : &value);
  return {code, rendered(value)};
}

// A read of a boolean, made twice from opposite values, so that an output left alone shows.
template <typename Read>
answer read_boolean(out where, Read read) {
  if (where == out::null) return {read(nullptr), untouched};
  bool from_false = false, from_true = true;
  const int code = read(&from_false);
  if (read(&from_true) != code) return {code, u"two reads gave two codes"};
  if (!from_false && from_true) return {code, untouched};
  if (from_false != from_true) return {code, u"the output was inverted"};
  return {code, from_false ? u"true" : u"false"};
}

call InitSettingsOrder(unsigned order) {
  return {shown("InitSettingsOrder", order), [=](SettingsInterface& s) { return fails(s.InitSettingsOrder(order)); }};
}
call GetFeatureFlag(const text& name, out where = out::given) {
  return {shown("GetFeatureFlag", name, where), [=](SettingsInterface& s) {
            return read_boolean(where, [&](bool* enabled) { return s.GetFeatureFlag(name, enabled); });
          }};
}
call GetFeatureFlagWithoutLD(const text& name, out where = out::given) {
  return {shown("GetFeatureFlagWithoutLD", name, where), [=](SettingsInterface& s) {
            return read_boolean(where, [&](bool* enabled) { return s.GetFeatureFlagWithoutLD(name, enabled); });
          }};
}
call SetFeatureFlag(const text& name, bool enabled) {
  return {shown("SetFeatureFlag", name, enabled),
          [=](SettingsInterface& s) { return fails(s.SetFeatureFlag(name, enabled)); }};
}
call GetString(unsigned selector, const text& path, const text& name, out where = out::given) {
  return {shown("GetString", selector, path, name, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_text, [&](text* value) { return s.GetString(selector, path, name, value); });
          }};
}
call SetString(unsigned scope, unsigned selector, const text& path, const text& name, const text& value) {
  return {shown("SetString", scope, selector, path, name, value),
          [=](SettingsInterface& s) { return fails(s.SetString(scope, selector, path, name, value)); }};
}
call GetNumeric(unsigned selector, const text& path, const text& name, out where = out::given) {
  return {shown("GetNumeric", selector, path, name, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_number,
                             [&](int* value) { return s.GetNumeric(selector, path, name, value); });
          }};
}
call SetNumeric(unsigned scope, unsigned selector, const text& path, const text& name, int value) {
  return {shown("SetNumeric", scope, selector, path, name, value),
          [=](SettingsInterface& s) { return fails(s.SetNumeric(scope, selector, path, name, value)); }};
}
call RemoveNumeric(unsigned scope, unsigned selector, const text& path, const text& name) {
  return {shown("RemoveNumeric", scope, selector, path, name),
          [=](SettingsInterface& s) { return fails(s.RemoveNumeric(scope, selector, path, name)); }};
}
call GetSubPathCount(unsigned selector, const text& list, out where = out::given) {
  return {shown("GetSubPathCount", selector, list, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_number, [&](int* count) { return s.GetSubPathCount(selector, list, count); });
          }};
}
call GetSubPath(unsigned selector, const text& list, int index, out where = out::given) {
  return {shown("GetSubPath", selector, list, index, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_text,
                             [&](text* name) { return s.GetSubPath(selector, list, index, name); });
          }};
}
call GetBoolean(unsigned selector, const text& path, const text& name, unsigned source = Settings::block_document,
                out where = out::given) {
  return {shown("GetBoolean", selector, path, name, source, where), [=](SettingsInterface& s) {
            return read_boolean(where, [&](bool* value) { return s.GetBoolean(selector, path, name, value, source); });
          }};
}
call AddBlockToList(unsigned selector, unsigned scope, const text& list, const text& name, unsigned replace,
                    const text& json) {
  return {shown("AddBlockToList", selector, scope, list, name, replace, json), [=](SettingsInterface& s) {
            return fails(s.AddBlockToList(selector, scope, list, name, replace, json));
          }};
}
call SetSignature(unsigned selector, const text& name, const text& signature) {
  return {shown("SetSignature", selector, name, signature),
          [=](SettingsInterface& s) { return fails(s.SetSignature(selector, name, signature)); }};
}
call RemoveBlocks(unsigned selector, const text& store_url) {
  return {shown("RemoveBlocks", selector, store_url),
          [=](SettingsInterface& s) { return fails(s.RemoveBlocks(selector, store_url)); }};
}
call GetPathMapping(unsigned selector, int category, out where = out::given) {
  return {shown("GetPathMapping", selector, category, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_text, [&](text* path) { return s.GetPathMapping(selector, category, path); });
          }};
}
call SetPathMapping(unsigned selector, int category, const text& path) {
  return {shown("SetPathMapping", selector, category, path),
          [=](SettingsInterface& s) { return fails(s.SetPathMapping(selector, category, path)); }};
}
call ResetPathMapping(unsigned selector) {
  return {shown("ResetPathMapping", selector), [=](SettingsInterface& s) { return fails(s.ResetPathMapping(selector)); }};
}
call GetPublicKey(unsigned selector, out where = out::given) {
  return {shown("GetPublicKey", selector, where), [=](SettingsInterface& s) {
            return read_into(where, untouched_text, [&](text* key) { return s.GetPublicKey(selector, key); });
          }};
}
call SetPublicKey(unsigned selector, const text& key) {
  return {shown("SetPublicKey", selector, key), [=](SettingsInterface& s) { return fails(s.SetPublicKey(selector, key)); }};
}
call OpenForReading() {
  return {shown("OpenForReading"), [](SettingsInterface& s) { return fails(s.OpenForReading()); }};
}
call GetBlock(const text& list, const text& name, out where = out::given) {
  return {shown("GetBlock", list, name, where), [=](SettingsInterface& s) {
            SettingsInterface::BlockRecord block;
            block.name = untouched_text;
            const int code = s.GetBlock(list, name, where == out::null ? nullptr : &block);
            return answer{code, block.name == untouched_text ? untouched : rendered(block)};
          }};
}
call ListBlocks(out where = out::given) {
  return {shown("ListBlocks", where), [=](SettingsInterface& s) {
            std::vector<SettingsInterface::BlockRecord> blocks(1);
            blocks[0].name = untouched_text;
            const int code = s.ListBlocks(where == out::null ? nullptr : &blocks);
            if (blocks.size() == 1 && blocks[0].name == untouched_text) return answer{code, untouched};
            return answer{code, rendered_list<SettingsInterface::BlockRecord>(
                                    blocks, [](const SettingsInterface::BlockRecord& b) { return rendered(b); })};
          }};
}
call ListPathMappings(out where = out::given) {
  return {shown("ListPathMappings", where), [=](SettingsInterface& s) {
            std::vector<std::pair<int, text>> mappings{{untouched_number, untouched_text}};
            const int code = s.ListPathMappings(where == out::null ? nullptr : &mappings);
            if (mappings.size() == 1 && mappings[0].first == untouched_number) return answer{code, untouched};
            return answer{code, rendered_list<std::pair<int, text>>(mappings, [](const std::pair<int, text>& m) {
                            return rendered(m.first) + u"=" + m.second;
                          })};
          }};
}

// ---- The table ----

const text sites = names::store_block_list;
const text other_list = u"\\company\\other";
const text values = names::module_values;
const text flag = names::feature_flag;
const text interval = names::polling_interval;
const text override_interval = names::override_polling_interval;
const text last_sync = names::last_sync;
constexpr unsigned user = scopes::user, mine = selectors::module_values, blocks = selectors::blocks,
                   managed = selectors::managed, into_list = scopes::block_list, replace = Settings::replace_block,
                   keep = Settings::keep_block;

text saved_name(const std::string& store_url) { return ZRNConfigManager::to_wide(ZRNConfigManager::saved_block_name(store_url)); }
const text store_a = saved_name("https://a.example:443");
const text store_b = saved_name("https://b.example:443");
const text lone_surrogate(1, static_cast<char16_t>(0xD800));
const text with_nul(u"nul\0inside", 10);

std::vector<scenario> scenarios() {
  return {
      {"SettingsOrder",
       {
           {InitSettingsOrder(Settings::user_settings_first), done()},
           {InitSettingsOrder(0), fails(codes::bad_argument)},
           {InitSettingsOrder(2), fails(codes::bad_argument)},
       }},
      {"FeatureFlagsAreUnsetUntilWrittenAndBothReadersAgree",
       {
           {GetFeatureFlag(flag), leaves(codes::not_found)},
           {GetFeatureFlagWithoutLD(flag), leaves(codes::not_found)},
           {SetFeatureFlag(flag, false), done()},
           {GetFeatureFlag(flag), gives(u"false")},
           {GetFeatureFlagWithoutLD(flag), gives(u"false")},
           {SetFeatureFlag(flag, true), done()},
           {GetFeatureFlag(flag), gives(u"true")},
           {GetFeatureFlagWithoutLD(flag), gives(u"true")},
           {GetFeatureFlag(u"otherFlag"), leaves(codes::not_found)},
           {GetFeatureFlag(flag, out::null), leaves(codes::bad_argument)},
           {GetFeatureFlagWithoutLD(flag, out::null), leaves(codes::bad_argument)},
           {SetFeatureFlag(u"", true), fails(codes::bad_argument)},
       }},
      {"ModuleValuesKeepTheirTypeAndPathFormsAgree",
       {
           {GetNumeric(mine, values, interval), leaves(codes::not_found)},
           {SetNumeric(user, mine, values, interval, 21600000), done()},
           {SetNumeric(user, mine, values, interval, 21600000), done()},  // the same again changes nothing
           {GetNumeric(mine, u"\\configManager\\", interval), gives(u"21600000")},
           {GetNumeric(mine, u"configManager\\\\", interval), gives(u"21600000")},
           {GetNumeric(mine, u"\\config\\Manager", interval), leaves(codes::not_found)},
           {GetNumeric(mine, values, u"PollingInterval"), leaves(codes::not_found)},
           {GetString(mine, values, interval), leaves(codes::wrong_type)},
           {SetString(user, mine, values, last_sync, u"20240131T235959"), done()},
           {GetString(mine, values, last_sync), gives(u"20240131T235959")},
           {GetNumeric(mine, values, last_sync), leaves(codes::wrong_type)},
           // A write replaces the value whatever its type; the same digits as text are a text.
           {SetString(user, mine, values, interval, u"21600000"), done()},
           {GetNumeric(mine, values, interval), leaves(codes::wrong_type)},
           {GetString(mine, values, interval), gives(u"21600000")},
           {SetNumeric(user, mine, values, last_sync, -1), done()},
           {GetNumeric(mine, values, last_sync), gives(u"-1")},
           {SetString(user, mine, values, u"empty", u""), done()},
           {GetString(mine, values, u"empty"), gives(u"")},
       }},
      {"RemoveNumericRemovesNumbersOnly",
       {
           {RemoveNumeric(user, mine, values, override_interval), fails(codes::not_found)},
           {SetNumeric(user, mine, values, override_interval, 60000), done()},
           {SetString(user, mine, values, last_sync, u"x"), done()},
           {RemoveNumeric(user, mine, values, last_sync), fails(codes::wrong_type)},
           {GetString(mine, values, last_sync), gives(u"x")},
           {RemoveNumeric(user, mine, u"configManager\\", override_interval), done()},
           {GetNumeric(mine, values, override_interval), leaves(codes::not_found)},
           {RemoveNumeric(user, mine, values, override_interval), fails(codes::not_found)},
       }},
      {"ModuleValuesRefuseOtherSelectorsScopesAndEmptyNames",
       {
           {GetNumeric(blocks, values, interval), leaves(codes::bad_argument)},
           {GetNumeric(managed, values, interval), leaves(codes::bad_argument)},
           {GetString(blocks, values, last_sync), leaves(codes::bad_argument)},
           {SetNumeric(mine, user, values, interval, 1), fails(codes::bad_argument)},
           {SetString(managed, mine, values, last_sync, u"x"), fails(codes::bad_argument)},
           {RemoveNumeric(user, managed, values, interval), fails(codes::bad_argument)},
           {SetNumeric(user, mine, u"\\", interval, 1), fails(codes::bad_argument)},
           {SetNumeric(user, mine, values, u"", 1), fails(codes::bad_argument)},
           {SetString(user, mine, u"", last_sync, u"x"), fails(codes::bad_argument)},
           {GetNumeric(mine, values, interval, out::null), leaves(codes::bad_argument)},
           {GetString(mine, values, last_sync, out::null), leaves(codes::bad_argument)},
           {GetNumeric(mine, values, interval), leaves(codes::not_found)},  // nothing refused was stored
           {GetString(mine, values, last_sync), leaves(codes::not_found)},
       }},
      {"BlocksAreListedByTheBytesOfTheirNamesInUtf8",
       {
           {GetSubPathCount(blocks, sites), gives(u"0")},  // an unknown list is an empty list
           {AddBlockToList(managed, into_list, sites, u"Yw==", replace, u"{\"n\":3}"), done()},
           {AddBlockToList(managed, into_list, sites, u"\U0001F600", replace, u"{}"), done()},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{\"n\":1}"), done()},
           {AddBlockToList(managed, into_list, sites, u"\uFF01", replace, u"{}"), done()},
           {AddBlockToList(managed, into_list, sites, u"Zz", replace, u"{}"), done()},
           {AddBlockToList(managed, into_list, other_list, u"Yg==", replace, u"{}"), done()},
           {GetSubPathCount(blocks, u"company\\sites\\"), gives(u"5")},
           {GetSubPathCount(managed, sites), gives(u"5")},
           {GetSubPath(blocks, sites, 0), gives(u"YQ==")},
           {GetSubPath(blocks, sites, 1), gives(u"Yw==")},
           {GetSubPath(blocks, sites, 2), gives(u"Zz")},
           {GetSubPath(blocks, sites, 3), gives(u"\uFF01")},  // EF BC 81 before F0 9F 98 80
           {GetSubPath(managed, u"\\company\\sites", 4), gives(u"\U0001F600")},
           {GetSubPath(blocks, sites, 5), leaves(codes::not_found)},
           {GetSubPath(blocks, sites, -1), leaves(codes::bad_argument)},
           {GetSubPath(blocks, other_list, 0), gives(u"Yg==")},
           {GetSubPathCount(mine, sites), leaves(codes::bad_argument)},
           {GetSubPath(mine, sites, 0), leaves(codes::bad_argument)},
           {GetSubPathCount(blocks, sites, out::null), leaves(codes::bad_argument)},
           {GetSubPath(blocks, sites, 0, out::null), leaves(codes::bad_argument)},
       }},
      {"ABlocksSignatureBelongsToItsDocument",
       {
           {SetSignature(managed, u"YQ==", u"sig"), fails(codes::not_found)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{}"), done()},
           {AddBlockToList(managed, into_list, other_list, u"YQ==", keep, u"null"), done()},
           {SetSignature(managed, u"YQ==", u"s1"), done()},  // every block of that name
           {GetBlock(u"company\\sites", u"YQ=="), gives(u"\\company\\sites YQ== {} signed s1")},
           {GetBlock(other_list, u"YQ=="), gives(u"\\company\\other YQ== null signed s1")},
           {AddBlockToList(managed, into_list, sites, u"YQ==", keep, u"{\"x\":1}"), fails(codes::already_exists)},
           {GetBlock(sites, u"YQ=="), gives(u"\\company\\sites YQ== {} signed s1")},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{\"new\":1}"), done()},
           {GetBlock(sites, u"YQ=="), gives(u"\\company\\sites YQ== {\"new\":1} unsigned")},
           {GetBlock(other_list, u"YQ=="), gives(u"\\company\\other YQ== null signed s1")},
           {AddBlockToList(managed, into_list, sites, u"Yg==", keep, u"[]"), done()},
           {SetSignature(managed, u"Yg==", u""), done()},
           {ListBlocks(), gives(u"\\company\\other YQ== null signed s1 | \\company\\sites YQ== {\"new\":1} unsigned | "
                                u"\\company\\sites Yg== [] signed ")},
           {GetBlock(sites, u"Zm9v"), leaves(codes::not_found)},
           {GetBlock(u"\\company", u"sites"), leaves(codes::not_found)},
           {SetSignature(mine, u"YQ==", u"s2"), fails(codes::bad_argument)},
           {GetBlock(sites, u"YQ==", out::null), leaves(codes::bad_argument)},
           {ListBlocks(out::null), leaves(codes::bad_argument)},
       }},
      {"AddBlockToListRefusesWhatItCannotStore",
       {
           {AddBlockToList(blocks, into_list, sites, u"YQ==", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, 1, sites, u"YQ==", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", 2, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"a\\b", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, u"\\\\", u"YQ==", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, u"", u"YQ==", replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{not json"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u""), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{} {}"), fails(codes::bad_argument)},
           {ListBlocks(), gives(u"")},
       }},
      {"RemoveBlocksRemovesTheBlocksTheModuleNamesAfterTheUrl",
       {
           {AddBlockToList(managed, into_list, sites, store_a, replace, u"{}"), done()},
           {SetSignature(managed, store_a, u"sig"), done()},
           {AddBlockToList(managed, into_list, other_list, store_a, replace, u"{}"), done()},
           {AddBlockToList(managed, into_list, sites, store_b, replace, u"{}"), done()},
           {SetPathMapping(managed, categories::machine_app_settings, u"company\\sites\\" + store_a + u"\\tessary"),
            done()},
           {RemoveBlocks(managed, u"https://a.\"example\":443"), done()},  // '"' is not part of the name
           {ListBlocks(), gives(u"\\company\\sites " + store_b + u" {} unsigned")},
           {GetSubPathCount(blocks, other_list), gives(u"0")},
           {GetPathMapping(managed, categories::machine_app_settings),
            gives(u"company\\sites\\" + store_a + u"\\tessary")},  // mappings are the caller's to reset
           {RemoveBlocks(managed, u"https://a.example:443"), fails(codes::not_found)},
           {RemoveBlocks(blocks, u"https://b.example:443"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, store_a, replace, u"{}"), done()},
           {GetBlock(sites, store_a), gives(u"\\company\\sites " + store_a + u" {} unsigned")},
       }},
      {"GetBooleanReadsTheMembersOfABlocksDocument",
       {
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary\\", names::claim_flag), leaves(codes::not_found)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace,
                           u"{\"tessary\":{\"useForAppConfig\":true,\"s\":\"true\",\"n\":1,\"z\":null,"
                           u"\"deeper\":{\"on\":false}},\"Top\":true,\"list\":[true]}"),
            done()},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary\\", names::claim_flag), gives(u"true")},
           {GetBoolean(managed, u"company\\sites\\YQ==\\tessary", names::claim_flag), gives(u"true")},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary\\deeper", u"on"), gives(u"false")},
           {GetBoolean(blocks, sites + u"\\YQ==\\", u"Top"), gives(u"true")},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary", u"s"), leaves(codes::wrong_type)},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary", u"n"), leaves(codes::wrong_type)},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary", u"z"), leaves(codes::wrong_type)},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary", u"deeper"), leaves(codes::wrong_type)},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary", u"missing"), leaves(codes::not_found)},
           {GetBoolean(blocks, sites + u"\\YQ==\\Tessary", names::claim_flag), leaves(codes::not_found)},
           {GetBoolean(blocks, sites + u"\\YQ==\\list", u"0"), leaves(codes::not_found)},
           {GetBoolean(blocks, sites + u"\\Yg==\\tessary", names::claim_flag), leaves(codes::not_found)},
           {GetBoolean(blocks, other_list + u"\\YQ==\\tessary", names::claim_flag), leaves(codes::not_found)},
           // The list is the shortest leading run of parts followed by the name of one of its blocks.
           {AddBlockToList(managed, into_list, u"\\company", u"sites", replace, u"{\"YQ==\":{\"tessary\":{}}}"),
            done()},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary\\", names::claim_flag), leaves(codes::not_found)},
           {AddBlockToList(managed, into_list, sites, u"Yg==", replace, u"null"), done()},
           {GetBoolean(blocks, sites + u"\\Yg==\\tessary", names::claim_flag), leaves(codes::not_found)},
           {GetBoolean(mine, sites + u"\\Yg==\\tessary", names::claim_flag), leaves(codes::bad_argument)},
           {GetBoolean(blocks, sites + u"\\Yg==\\tessary", names::claim_flag, 0), leaves(codes::bad_argument)},
           {GetBoolean(blocks, sites + u"\\Yg==\\tessary", u""), leaves(codes::bad_argument)},
           {GetBoolean(blocks, sites + u"\\Yg==\\tessary", names::claim_flag, Settings::block_document, out::null),
            leaves(codes::bad_argument)},
       }},
      {"PathMappingsOnePerCategory",
       {
           {GetPathMapping(managed, categories::machine_app_settings), leaves(codes::not_found)},
           {ListPathMappings(), gives(u"")},
           {SetPathMapping(managed, categories::machine_root_settings, u"company\\sites\\YQ==\\8"), done()},
           {SetPathMapping(managed, categories::user_app_settings, u"company\\sites\\YQ==\\1"), done()},
           {SetPathMapping(managed, categories::vantel_settings, u"company\\sites\\YQ==\\5"), done()},
           {SetPathMapping(managed, categories::vantel_settings, u"company\\sites\\Yg==\\5"), done()},
           {GetPathMapping(managed, categories::vantel_settings), gives(u"company\\sites\\Yg==\\5")},
           {ListPathMappings(),
            gives(u"1=company\\sites\\YQ==\\1 | 5=company\\sites\\Yg==\\5 | 8=company\\sites\\YQ==\\8")},
           {SetPathMapping(managed, 0, u"x"), fails(codes::bad_argument)},
           {SetPathMapping(managed, 3, u"x"), fails(codes::bad_argument)},
           {SetPathMapping(managed, 9, u"x"), fails(codes::bad_argument)},
           {SetPathMapping(managed, -1, u"x"), fails(codes::bad_argument)},
           {GetPathMapping(managed, 3), leaves(codes::bad_argument)},
           {SetPathMapping(blocks, categories::user_app_settings, u"x"), fails(codes::bad_argument)},
           {GetPathMapping(blocks, categories::user_app_settings), leaves(codes::bad_argument)},
           {GetPathMapping(managed, categories::user_app_settings, out::null), leaves(codes::bad_argument)},
           {ListPathMappings(out::null), leaves(codes::bad_argument)},
           {ResetPathMapping(mine), fails(codes::bad_argument)},
           {ResetPathMapping(managed), done()},
           {ResetPathMapping(managed), done()},  // nothing to reset is still reset
           {ListPathMappings(), gives(u"")},
       }},
      {"OnePublicKeyForAllStores",
       {
           {GetPublicKey(managed), leaves(codes::not_found)},
           {SetPublicKey(managed, u"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n"), done()},
           {GetPublicKey(managed), gives(u"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")},
           {SetPublicKey(managed, u"rotated"), done()},
           {GetPublicKey(managed), gives(u"rotated")},
           {SetPublicKey(blocks, u"other"), fails(codes::bad_argument)},
           {GetPublicKey(mine), leaves(codes::bad_argument)},
           {GetPublicKey(managed, out::null), leaves(codes::bad_argument)},
           {GetPublicKey(managed), gives(u"rotated")},
       }},
      {"TextsComeBackExactlyAsGiven",
       {
           {SetString(user, mine, u"x'; DROP TABLE blocks; --", u"?1 :name", u"\"q\" 's' ; --"), done()},
           {GetString(mine, u"x'; DROP TABLE blocks; --", u"?1 :name"), gives(u"\"q\" 's' ; --")},
           {SetString(user, mine, with_nul, with_nul, with_nul), done()},
           {GetString(mine, with_nul, with_nul), gives(with_nul)},
           {SetString(user, mine, values, u"caf\u00e9", u"\u4e2d\u6587 \U0001F600"), done()},
           {GetString(mine, values, u"caf\u00e9"), gives(u"\u4e2d\u6587 \U0001F600")},
           {AddBlockToList(managed, into_list, sites, with_nul, replace, u"{\"v\":\"\\u0000 \U0001F600\"}"), done()},
           {SetSignature(managed, with_nul, with_nul), done()},
           {GetSubPath(blocks, sites, 0), gives(with_nul)},
           {GetBlock(sites, with_nul),
            gives(u"\\company\\sites " + with_nul + u" {\"v\":\"\\u0000 \U0001F600\"} signed " + with_nul)},
           {SetPathMapping(managed, categories::product_settings, with_nul), done()},
           {GetPathMapping(managed, categories::product_settings), gives(with_nul)},
           {SetPublicKey(managed, with_nul), done()},
           {GetPublicKey(managed), gives(with_nul)},
           {SetFeatureFlag(u"\U0001F600", true), done()},
           {GetFeatureFlag(u"\U0001F600"), gives(u"true")},
       }},
      {"OpenedForReadingItRefusesEveryWriteAndStillReads",
       {
           {SetNumeric(user, mine, values, interval, 21600000), done()},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{\"tessary\":{\"useForAppConfig\":true}}"),
            done()},
           {SetPathMapping(managed, categories::product_settings, u"company\\sites\\YQ==\\tessary"), done()},
           {SetPublicKey(managed, u"key"), done()},
           {OpenForReading(), done()},
           {SetNumeric(user, mine, values, interval, 86400000), fails(codes::read_only)},
           {SetNumeric(user, mine, values, interval, 21600000), done()},  // already so: nothing to write
           {SetString(user, mine, values, last_sync, u"20240101T000000"), fails(codes::read_only)},
           {RemoveNumeric(user, mine, values, interval), fails(codes::read_only)},
           {RemoveNumeric(user, mine, values, override_interval), fails(codes::read_only)},
           {SetFeatureFlag(flag, true), fails(codes::read_only)},
           {AddBlockToList(managed, into_list, sites, u"Yg==", replace, u"{}"), fails(codes::read_only)},
           {SetSignature(managed, u"YQ==", u"sig"), fails(codes::read_only)},
           {RemoveBlocks(managed, u"a"), fails(codes::read_only)},
           {SetPathMapping(managed, categories::product_settings, u"x"), fails(codes::read_only)},
           {ResetPathMapping(managed), fails(codes::read_only)},
           {SetPublicKey(managed, u"other"), fails(codes::read_only)},
           // Arguments are checked first, as before.
           {SetNumeric(mine, user, values, interval, 1), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"Yg==", replace, u"{not json"), fails(codes::bad_argument)},
           {GetNumeric(mine, values, interval), gives(u"21600000")},
           {GetBoolean(blocks, sites + u"\\YQ==\\tessary\\", names::claim_flag), gives(u"true")},
           {ListBlocks(), gives(u"\\company\\sites YQ== {\"tessary\":{\"useForAppConfig\":true}} unsigned")},
           {ListPathMappings(), gives(u"7=company\\sites\\YQ==\\tessary")},
           {GetPublicKey(managed), gives(u"key")},
       },
       true},
      {"TextThatIsNotUtf16IsRefusedAndNothingIsStored",
       {
           {SetString(user, mine, values, last_sync, lone_surrogate), fails(codes::bad_argument)},
           {SetString(user, mine, values, lone_surrogate, u"x"), fails(codes::bad_argument)},
           {SetNumeric(user, mine, lone_surrogate, interval, 1), fails(codes::bad_argument)},
           {RemoveNumeric(user, mine, values, lone_surrogate), fails(codes::bad_argument)},
           {GetString(mine, values, lone_surrogate), leaves(codes::bad_argument)},
           {SetFeatureFlag(lone_surrogate, true), fails(codes::bad_argument)},
           {GetFeatureFlag(lone_surrogate), leaves(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, lone_surrogate, replace, u"{}"), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"\"" + lone_surrogate + u"\""),
            fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, lone_surrogate, u"YQ==", replace, u"{}"), fails(codes::bad_argument)},
           {GetSubPathCount(blocks, lone_surrogate), leaves(codes::bad_argument)},
           {SetPathMapping(managed, categories::product_settings, lone_surrogate), fails(codes::bad_argument)},
           {SetPublicKey(managed, lone_surrogate), fails(codes::bad_argument)},
           {RemoveBlocks(managed, lone_surrogate), fails(codes::bad_argument)},
           {AddBlockToList(managed, into_list, sites, u"YQ==", replace, u"{}"), done()},
           {SetSignature(managed, u"YQ==", lone_surrogate), fails(codes::bad_argument)},
           {ListBlocks(), gives(u"\\company\\sites YQ== {} unsigned")},
           {GetString(mine, values, last_sync), leaves(codes::not_found)},
           {ListPathMappings(), gives(u"")},
           {GetPublicKey(managed), leaves(codes::not_found)},
       }},
  };
}

class StoreRules : public ::testing::TestWithParam<scenario> {
 protected:
  void SetUp() override { store_rules::empty_store(); }
};

// The steps that did not give what they should, one line each.
std::vector<std::string> mismatches(const scenario& played) {
  SettingsInterface& store = *SettingsInterface::GetSettingsSharedObject();
  std::vector<std::string> lines;
  int number = 0;
  for (const step& s : played.steps) {
    ++number;
    const answer got = s.made.run(store);
    if (got == s.expected) continue;
    std::ostringstream line;
    line << "step " << number << ": " << s.made.shown << " gave ";
    PrintTo(got, &line);
    line << ", not ";
    PrintTo(s.expected, &line);
    lines.push_back(line.str());
  }
  return lines;
}

TEST_P(StoreRules, EachCallGivesItsCodeAndOutputs) {
  if (!GetParam().alone) {
    for (const std::string& line : mismatches(GetParam())) ADD_FAILURE() << line;
    return;
  }
  // A fresh process (the test program started again for this test alone), not a fork: the
  // SQLite store must not share a parent's connections.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const std::vector<std::string> lines = mismatches(GetParam());
        for (const std::string& line : lines) std::fprintf(stderr, "%s\n", line.c_str());
        std::exit(lines.empty() ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Table, StoreRules, ::testing::ValuesIn(scenarios()),
                         [](const ::testing::TestParamInfo<scenario>& info) {
                           return std::string(store_rules::implementation_name()) + "_" + info.param.name;
                         });

}  // namespace
