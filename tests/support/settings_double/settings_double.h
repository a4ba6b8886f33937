// Control of the in-memory settings store that tests link in place of the real one
// (zrn_add_test(... SETTINGS_DOUBLE)). Settings::SettingsInterface then keeps everything in
// memory and follows the stand-in's rules and codes (platform/settings_store/settings_store.h):
// it hands back what it was given, and GetBoolean resolves paths in a block's JSON exactly
// as the real store does; one table of those rules runs against both
// (tests/settings_store/store_rules_test.cpp). On top of that it records every call and
// fails calls on demand.
//
// Every function here is safe to call from any thread, also while the module is calling
// the store. Texts are UTF-8 here (converted to and from the module's UTF-16).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/settings_store/settings_store.h"
#include "src/outside/settings_interface.h"
#include "src/util/text_conversions.h"

namespace hlv::settings_double {

namespace codes = hlv::settings_store::codes;

// One call of an operation of Settings::SettingsInterface, as the module made it.
struct call {
  std::string operation;               // the operation's name, e.g. "GetBoolean"
  std::vector<std::string> arguments;  // inputs only, in order: numbers in decimal, bools as
                                       // "true"/"false", texts in UTF-8; outputs are left out
  int result = 0;                      // what the call returned
};

// Empties the store, forgets every call, fault and hook, and takes writes again after
// OpenForReading.
void reset();

// Makes the nth call (1-based, counted from now) of operation return code without
// touching the store or any output; nth 0 fails every call from now on. Several faults
// may be armed for one operation. code must not be 0.
void fail(const std::string& operation, int nth, int code);
// Disarms every fault.
void clear_faults();

// Runs action at the start of every call of operation, on the calling thread and with no
// lock held (to hold a call at a given point, or to change the store under it). One hook
// per operation; an empty function removes it.
void before(const std::string& operation, std::function<void()> action);

// The calls made so far, oldest first; optionally only those of one operation.
std::vector<call> calls();
std::vector<call> calls(const std::string& operation);
int call_count(const std::string& operation);
void clear_calls();

// Direct access for setting up and checking a test; none of these is recorded or failed.
// Paths compare as in the real store ("\company\sites" == "company\sites\").
void set_feature_flag(const std::string& name, bool enabled);
std::optional<bool> feature_flag(const std::string& name);

void set_numeric(const std::string& path, const std::string& name, int value);
void set_string(const std::string& path, const std::string& name, const std::string& value);
std::optional<int> numeric(const std::string& path, const std::string& name);
std::optional<std::string> string_value(const std::string& path, const std::string& name);
void remove_value(const std::string& path, const std::string& name);

// Stores a block as given (its JSON is not checked, to test what the module does with a
// damaged one); replaces a block of that name and drops its signature.
void put_block(const std::string& list_path, const std::string& name, const std::string& json_text);
std::optional<std::string> block(const std::string& list_path, const std::string& name);
// The names of a list's blocks, in the order GetSubPath indexes them.
std::vector<std::string> block_names(const std::string& list_path);
void set_signature(const std::string& name, const std::string& signature);
std::optional<std::string> signature(const std::string& name);

void set_path_mapping(int category, const std::string& path);
std::optional<std::string> path_mapping(int category);

void set_public_key(const std::string& key);
std::optional<std::string> public_key();

// A name or number of the settings interface (Settings::names, selectors, scopes,
// categories) in the form the functions above take and calls() records.
inline std::string utf8(const char16_t* name) { return ZRNConfigManager::to_utf8(name); }
inline std::string decimal(unsigned int number) { return std::to_string(number); }

// The block list the module writes and reads.
inline const std::string sites_list = utf8(Settings::names::store_block_list);
// The block name the module gives a store URL (Base64 of its UTF-8, '"' removed).
std::string block_name_for(const std::string& store_url);

}  // namespace hlv::settings_double
