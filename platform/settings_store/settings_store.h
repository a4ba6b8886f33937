// The settings store stand-in: what its numbers mean and what it returns.
//
// The class itself is Settings::SettingsInterface (src/outside/settings_interface.h); this
// header documents the stand-in behind it (an SQLite database, platform/settings_store) and
// the in-memory test double that links in its place (tests/support/settings_double). Both
// follow every rule below; they share the code that decides them (store_layout.h).
//
// Where the database lives
//   $HLV_SETTINGS_STORE when set and not empty, else $XDG_CONFIG_HOME/halvane/settings.db,
//   else $HOME/.config/halvane/settings.db. Missing folders are created with mode 0700.
//   The file is opened at the first call (never while the library loads), so a bad file is
//   reported as a code; a call made while the file cannot be opened tries again next time.
//   $HLV_SETTINGS_BUSY_TIMEOUT_MS (a positive integer) replaces the busy timeout of 5000 ms
//   for installations whose other writers hold the file longer, or shorter.
//   A file that is not an SQLite database, or an SQLite database of another program, is
//   never written: every call then returns not_a_database.
//   A file this user may read but not write opens all the same: reads work and every write
//   returns read_only (in a folder this user may not write, a write of a writable file fails
//   with storage_failure: its journal cannot be made). OpenForReading opens any file so on
//   purpose, for tools that only look.
//
// Threads and processes
//   Every operation may be called from any thread at any time; calls of one process share
//   one connection in turn. Several processes may use the file at once: readers never wait
//   (WAL journal), a writer waits for another writer up to the busy timeout and then
//   returns busy. Each write is one transaction: it is applied whole or not at all, also
//   when the process dies in the middle of it.
//
// The file alone
//   Right after each write commits, a thread of the store folds the log into the file itself (through a connection of its own: no caller waits for the fold's disk syncs,
//   about a millisecond, and the writes of a burst are folded together; a reader of another
//   process that still looks at an older state keeps what it needs in the log until the next
//   fold). The store's extensions (src/outside/settings_extensions.h) wait for that fold on
//   request: the module asks at the end of each of its operations.
//   At process exit, or when this library is unloaded, the connection ends after a last
//   fold, and the last process out leaves the file with no journal beside it, in a form a
//   reader who may not write can open. So a copy of the file alone is the whole store.
//
// Extensions (src/outside/settings_extensions.h; this library defines GetSettingsExtensions,
// and a build of the same store without them, for tests, does not)
//   WriteBlocks: the blocks in one transaction (BEGIN IMMEDIATE), each in a savepoint, under
//     AddBlockToList's rules (selector 3, scope 0, replace); the signature goes with its block.
//     The first block refused (a name or list it does not take: bad_argument; a failing write:
//     its code) is rolled back and ends the call: the blocks before it are committed, it and
//     those after it keep what they held. A transaction that cannot begin or commit (busy,
//     read_only, storage_failure) writes nothing.
//   ReadBlock: GetBlock through connections of their own, opened for reading only once this
//     process's connection has opened the file (and found it the store's); with the log beside
//     the file they never wait for a writer. Before that, or when none can be opened, it reads
//     as GetBlock does.
//   FinishFolding: waits, up to the busy timeout, for the fold of every write this process
//     committed; busy when a reader of another process kept part of the log from the file.
//
// Text
//   Wide texts are UTF-16 and are stored as UTF-8; a text that is not valid UTF-16 (a lone
//   surrogate) is refused with bad_argument. Texts come back exactly as they were given.
//
// Outputs
//   An output argument is written only when the operation returns success; otherwise it
//   keeps what the caller put there. A null output pointer is bad_argument.
#pragma once

#include "zrn/return_codes.h"

namespace hlv::settings_store {

// The return codes of every operation. Stable: callers and tools may test them by name.
namespace codes {
inline constexpr int success = 0;
inline constexpr int bad_argument = 2;     // a selector, scope, category, index, name or text the store does not take
inline constexpr int storage_failure = 3;  // the file or its folder cannot be created, read or written
inline constexpr int busy = 4;             // another writer held the file beyond the busy timeout
inline constexpr int newer_schema = 5;     // the file was written by a newer version of the store
inline constexpr int not_a_database = 6;   // the file is not a settings store database
inline constexpr int wrong_type = 7;       // the value exists but is not of the type asked for
inline constexpr int already_exists = 8;   // AddBlockToList without replace found the block
// No such value, block, mapping, flag or key. Not 1: the module passes this code through to
// its callers (HlvGetLastSync, HlvGetPollingInterval), where 1 means a bad argument.
inline constexpr int not_found = 9;
static_assert(not_found == ZRNConfigManager::codes::settings_not_found,
              "the module names this code for its callers");
// A write to a store that may only be read: opened with OpenForReading, or a file or folder
// this user may not write.
inline constexpr int read_only = 10;

// A short lower-case description, for tools; "unknown" for other values.
inline const char* describe(int code) {
  switch (code) {
    case success: return "success";
    case not_found: return "not found";
    case bad_argument: return "bad argument";
    case storage_failure: return "storage failure";
    case busy: return "busy beyond the timeout";
    case newer_schema: return "written by a newer version of the store";
    case not_a_database: return "not a settings store database";
    case wrong_type: return "value of another type";
    case already_exists: return "block already exists";
    case read_only: return "may be read but not written";
    default: return "unknown";
  }
}
}  // namespace codes

// Selectors, scopes and categories, named in src/outside/settings_interface.h
// (Settings::selectors, Settings::scopes, Settings::categories):
//   0  the configuration blocks, as the client reads them: GetSubPathCount, GetSubPath,
//      GetBoolean. (3 is accepted there too and names the same blocks.)
//   2  the module's own values (reads: GetNumeric, GetString). A path of values is a name
//      such as "configManager"; leading and trailing backslashes are ignored.
//   3  the part of the store the module manages: blocks written with AddBlockToList, their
//      signatures, the path mappings and the public key.
//   4, 2  writes and removals of the module's own values pass scope 4 and then selector 2
//      (SetNumeric, SetString, RemoveNumeric): scope 4 is the per-user scope, the only one
//      the stand-in keeps.
//   AddBlockToList takes selector 3 and then scope 0 (the blocks of the block list).
//   InitSettingsOrder takes order 1 (the user's settings first); the stand-in has a single
//   layer, so the order changes nothing, but the call opens the database and returns the
//   result of opening it.
//   Any other selector, scope or order is bad_argument.
//
// Path mapping categories (selector 3): where the client reads each kind of its settings,
// 1, 2 and 4 to 8. A mapping is a path inside the block list, for example
// "company\sites\<block name>\tessary\appSettings\windows". Other numbers are bad_argument.

// Operations, beyond the rules above
//   InitSettingsOrder(1): opens the database (creating it when absent).
//   GetFeatureFlag, GetFeatureFlagWithoutLD: read one table of flags; the stand-in has no
//     remote flag service, so both read the same value. An unset flag is not_found.
//     SetFeatureFlag writes one.
//   GetNumeric / SetNumeric / RemoveNumeric, GetString / SetString: one value per path and
//     name, a number or a text; reading a number as text or a text as a number is
//     wrong_type; a write replaces the value whatever its type. A write of the value
//     already stored, of the same type, changes nothing and so takes no lock and waits for
//     no other writer. RemoveNumeric removes a number (not_found when none, wrong_type when
//     the value is a text).
//   GetSubPathCount(0, list path): the number of blocks of the list (0 and success for an
//     unknown list). GetSubPath(0, list path, index): the name of the block at that index,
//     blocks ordered by the bytes of their names' UTF-8 form, so an index is stable while
//     the list does not change; not_found past the end, bad_argument when negative.
//     A list path is compared by its backslash-separated parts: "\company\sites",
//     "company\sites" and "\company\sites\" are the same list.
//   GetBoolean(0, path, value name, out, source 1): source 1 is the block's stored JSON
//     document (the only source). The path's parts are read as a list path, a block name
//     and JSON members: "\company\sites\<block name>\tessary\" with the value name
//     "useForAppConfig" reads the member "useForAppConfig" of the member "tessary" of the
//     document of block <block name> in the list "\company\sites". The list is the shortest
//     leading run of parts followed by the name of a block of that list. A missing block or
//     member is not_found; a member that is not a JSON boolean (the string "true", a
//     number, null) is wrong_type.
//   AddBlockToList(3, 0, list path, block name, replace, JSON text): stores the document
//     verbatim. The text must be one JSON value (null included); a block name must not be
//     empty or hold a backslash. replace 1 replaces a block of that name (and drops its
//     signature, which belonged to the old document); replace 0 gives already_exists for
//     it. Other replace values are bad_argument.
//   SetSignature(3, block name, text): attaches the text to every block of that name;
//     not_found when there is none.
//   RemoveBlocks(3, store URL): removes, with their signatures, the blocks named after the
//     store URL as the module names them: the standard Base64 (with "=" padding) of the
//     URL's UTF-8 bytes after every '"' is removed. Blocks of every list with that name go;
//     path mappings are left alone. not_found when there was no such block.
//   GetPathMapping / SetPathMapping(3, category, path): one path per category.
//     ResetPathMapping(3) removes every mapping (the client falls back to its defaults);
//     success also when there was none.
//   GetPublicKey / SetPublicKey(3, text): one key for all stores.
//   OpenForReading: for the rest of the process the file is opened for reading only (a
//     connection open for writing is ended first): nothing is created, not even a journal,
//     and every write returns read_only. not_found when there is no file.
//   ListBlocks, GetBlock, ListPathMappings, GetStorePath: for tools; see the class.

}  // namespace hlv::settings_store
