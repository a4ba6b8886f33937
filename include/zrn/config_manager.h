/*
 * The module's 15 plain exported functions, usable from C, from C++ and from a .NET
 * DllImport. Texts are NUL-terminated UTF-16 (zrn_wchar: char16_t on Linux, wchar_t on
 * Windows); the module copies every text argument and keeps no pointer after the call.
 * Codes are those of zrn/return_codes.h; 0 is success. Each function's comment ends with
 * "Codes:" and every code it returns; the settings store's own codes never reach a caller
 * (a store that cannot be read gives 1, one that cannot be written 20).
 *
 * No exception leaves these functions: an unexpected failure is traced at level 1 and
 * reported as 1 (a null pointer for the two initialise functions). A null text, array or
 * out-pointer argument gives 1.
 *
 * A function that would ask the service gives 1, traced at level 1, before it reads, writes
 * or sends anything, while HLV_PRODUCTION_URL (or HLV_STAGING_URL while the staging switch
 * is on) is set to a value that is not https://host[:port].
 *
 * Threads: every function may be called from any thread and runs on it; bootstraps and the
 * forced synchronisation block the caller while they query the service.
 *
 * ELF symbol names cannot carry "@", so the two functions that Windows exports as
 * "_initialiseInterfaceObject@0" and "_initialiseConfigManagerObject@0" are exported here as
 * "_initialiseInterfaceObject" and "_initialiseConfigManagerObject".
 */
#ifndef ZRN_CONFIG_MANAGER_H
#define ZRN_CONFIG_MANAGER_H

#include "zrn/export.h"
#include "zrn/return_codes.h"
#include "zrn/wide_text.h"

#ifdef __cplusplus
#include <map>
#include <set>
namespace ZRNConfigManager {
class ftu_processor_interface;
class config_manager_interface;
}  // namespace ZRNConfigManager
typedef std::set<ZRNConfigManager::wide_string> zrn_store_set;
typedef std::map<ZRNConfigManager::wide_string, int> zrn_store_map;
typedef ZRNConfigManager::ftu_processor_interface zrn_ftu_processor;
typedef ZRNConfigManager::config_manager_interface zrn_config_manager;
extern "C" {
#else
/* Opaque to C: only callers built against the same C++ standard library can make these. */
typedef struct zrn_store_set zrn_store_set;
typedef struct zrn_store_map zrn_store_map;
typedef struct zrn_ftu_processor zrn_ftu_processor;
typedef struct zrn_config_manager zrn_config_manager;
#endif

/* ---- First-time use ---- */

/* Adds the normalised URLs of the stores of the e-mail's domain to *stores: 1 for a null
 * argument, a domain longer than a DNS name or an answer that cannot be kept as signed;
 * 4 no stores found; 8 feature disabled (also when the settings store cannot be read);
 * 14, 15, 18, 19 the answer was refused.
 * Codes: 0, 1, 4, 8, 14, 15, 18, 19. */
ZRN_API int HlvAutoDiscoveryByEmail(const zrn_wchar* email, zrn_store_set* stores);

/* Fetches the stores named by the keys of *stores, each once under its normal form; each
 * value becomes 1 for the store that claims the app settings and 0 otherwise (values are
 * left as given when the feature is off). *stores is the caller's; only callers built
 * against the same C++ standard library can pass one. 1 also when the stored stores cannot
 * be read; 8 also when the settings store cannot be read at all; 20 when it refused a write.
 * Codes: 0, 1, 8, 10, 12, 20. */
ZRN_API int HlvBootstrapConfigStoreByEmail(const zrn_wchar* email, zrn_store_map* stores);

/* The same with flat arguments for managed callers: `count` store URLs and as many values
 * (in and out). A URL given twice takes the value of its last occurrence going in, and
 * every occurrence receives the result (also when the feature is off and nothing was
 * fetched). Both arrays are borrowed and nothing is allocated for the caller; count <= 0
 * touches neither, and they may then be null. A null URL in the array gives 1 before
 * anything is fetched or written; otherwise as HlvBootstrapConfigStoreByEmail.
 * Codes: 0, 1, 8, 10, 12, 20. */
ZRN_API int HlvBootstrapConfigStoreByEmailForCSharp(const zrn_wchar* email, int count,
                                                    const zrn_wchar* const* store_urls, int* values);

/* Fetches, verifies, stores and (when it is the one claimant) applies one store: 1 also
 * when the stored stores cannot be read; 3 no answer; 8 feature disabled (also when the
 * settings store cannot be read at all); 14, 15, 18, 19 the answer was refused; 20 the
 * settings store refused a write.
 * Codes: 0, 1, 3, 8, 10, 12, 14, 15, 18, 19, 20. */
ZRN_API int HlvBootstrapConfigStoreByStore(const zrn_wchar* store_url);

/* Copies the URL of the store that claims the app settings and a message into the caller's
 * buffers (capacities in UTF-16 units including the terminator): 0 one claimant (whose
 * settings are applied again), 10 none, 12 several (the message says so), 20 the claimant's
 * settings could not be applied again (the settings store refused the write), 1 the stored
 * stores cannot be read. A null or too small buffer, or a capacity <= 0, receives an empty
 * text when it can hold one, nothing is written beyond a capacity, and the result is 1.
 * Codes: 0, 1, 10, 12, 20. */
ZRN_API int HlvGetStoreURL(zrn_wchar* store_url, int store_url_capacity, zrn_wchar* message, int message_capacity);

/* Synchronises exactly the given stores, as HlvForceSync does.
 * Codes: 0, 1, 8, 12, 20. */
ZRN_API int HlvSyncAppConfigSettings(zrn_store_set* stores);

/* The first-time-use facade, created on first use; never destroyed. Null on failure. */
ZRN_API zrn_ftu_processor* _initialiseInterfaceObject(void);

/* ---- Steady state ---- */

/* Synchronises the `count` given stores now, on the calling thread (any spelling of a URL
 * names its store, and repeated stores count once; count <= 0 synchronises an empty set,
 * which forgets every stored store). 1 also when a URL cannot be a store URL (not UTF-16,
 * over 2048 units, a host over 253), with nothing fetched or forgotten, and when the
 * stored claims cannot be read; 8 feature disabled (also when the settings store cannot be
 * read at all); 12 several stores claim the app settings; 20 the settings store refused a
 * write.
 * Codes: 0, 1, 8, 12, 20. */
ZRN_API int HlvForceSync(int count, const zrn_wchar* const* stores);

/* Copies the last synchronisation time ("YYYYMMDDTHHMMSS", UTC: 15 units, so a capacity of
 * 16) into the buffer: 0 when found; 9 before the first successful fetch of any store;
 * 1 when the settings store cannot be read, or the buffer is null or too small. Unless
 * found, the buffer receives an empty text when it can hold one; nothing is written beyond
 * the capacity.
 * Codes: 0, 1, 9. */
ZRN_API int HlvGetLastSync(zrn_wchar* text, int capacity);

/* The effective polling interval in milliseconds (the override when set): 0; 9 with
 * *interval untouched while neither an override nor a fetched interval exists (before the
 * first successful fetch); 1 for a null pointer or a settings store that cannot be read.
 * Codes: 0, 1, 9. */
ZRN_API int HlvGetPollingInterval(int* interval);

/* Sets (0) or removes (0) the override of the polling interval; 1 when refused (by a
 * settings store that cannot be written, for an interval beyond 32 bits, and for a removal
 * when no override is set). `long` is 64 bits on Linux x86-64: a .NET caller declares it as
 * CLong (nint), not int.
 * Codes: 0, 1. */
ZRN_API int HlvOverridePollingInterval(long interval);
ZRN_API int HlvRemoveOverridePollingInterval(void);

/* Starts the background synchronisation (a worker and a timer thread); a second call does
 * nothing. Stop it before unloading the module. Any threads may start and stop it at once. */
ZRN_API void HlvSetupUpdateProcessor(void);
/* Stops it: returns once the worker has finished what it is doing (a synchronisation in
 * progress, if any); the timer's wait is cut short and queued ticks are dropped. Must not be
 * called from the processor's own thread. Does nothing when it is not running. */
ZRN_API void HlvTeardownUpdateProcessor(void);

/* The config manager facade, created on first use; never destroyed. Null on failure. */
ZRN_API zrn_config_manager* _initialiseConfigManagerObject(void);

/* ---- For tools ---- */

/* Copies, as one JSON text, what became of each store in the last operation of each kind
 * this process ran through the facades or the poller (capacity in UTF-16 units including the
 * terminator). 0 when the text was copied. When the buffer cannot hold it (null, a capacity
 * <= 0, or too small) the result is the capacity the text needs, negated (-(length + 1)):
 * the buffer receives an empty text when it can hold one and nothing is written beyond the
 * capacity. So HlvGetStoreOutcomes(NULL, 0) asks for the size alone, and a read with a
 * buffer too small tells the size too, with no second call. A size comes back negative
 * because no code is: it cannot be taken for one, and "not 0" still means "not copied". 1
 * when the text could not be made (traced at level 1).
 * The record changes whenever an operation finishes, on any thread, so it may grow between
 * the size query and the read: a read that then answers a new size is made again with that
 * size. The text:
 *   {"discovery": R, "bootstrap_by_store": R, "bootstrap_by_email": R, "synchronisation": R,
 *    "processor": P}
 * with null for a kind not run yet and for a processor that has not ticked; P, the polling
 * processor's latest tick as it happened,
 *   {"name", "tick": its number since the processor started, "time": RFC 3339 UTC,
 *    "decision": "off" | "never_synchronised" | "unreadable_last_sync" | "due" | "waiting" |
 *    "backing_off", "due_at": RFC 3339 UTC or null, "failures": periodic synchronisations in
 *    a row that brought no store up to date, "synchronising": a due tick's synchronisation runs,
 *    "sync": null, or once that synchronisation has ended {"code", "account": R or null}};
 * and each R
 *   {"sequence": operation number in the process, "code": the operation's code,
 *    "started", "finished": RFC 3339 UTC, "app_settings": "applied" | "reset" | "unchanged",
 *    "stores": [{"store": URL (discovery: "domain": name), "code": the store's code or null
 *                when it was not fetched, "fetched", "endpoint": the URL asked or null,
 *                "http_status": the answer's status or null, "transport_error": null or one of
 *                "connection_refused", "connection_reset", "connection_closed", "tls_trust"
 *                (the certificate does not chain to a trusted root), "tls_host_mismatch" (it
 *                does, but is for other names than the host asked), "tls_handshake",
 *                "timed_out", "name_not_resolved", "answer_too_large", "cancelled", "other",
 *                "detail": the transport's words or null; for "tls_host_mismatch" they end
 *                with "; the certificate names " and the names it is for, comma-separated,
 *                "outcome": "applied" | "stored" | "kept" | "forgotten" | "not_stored"
 *                (discovery: "listed" | "not_listed"), "reason": why it was forgotten or
 *                null, "settings_write_refused", and for discovery "stores_found"}],
 *    "schedule": what it left for the next periodic synchronisation, null when it wrote
 *                nothing: {"spread": after a success, ten-thousandths of the interval added
 *                to it (negative after a re-spread), else null, "respread": why the next
 *                one was drawn over the whole interval, "caller" (a bootstrap or a caller's
 *                synchronisation) or "end_of_backoff" (the processor's success after
 *                failures), else null, "failures_ended": the failed periodic
 *                synchronisations that success ended, "failed_syncs": after a failure, the
 *                count in a row, "next_attempt": after a failure, RFC 3339 UTC, else null}}
 * A text of a few hundred units per store.
 * Codes: 0, 1; a negative result is the needed capacity (see above). */
ZRN_API int HlvGetStoreOutcomes(zrn_wchar* outcomes, int capacity);

#ifdef __cplusplus
}
#endif

#endif
