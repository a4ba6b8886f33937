// zrnctl watch: runs the module's polling processor in the foreground and says, once a
// minute, what its tick decides, until Ctrl-C stops it.
//
// The processor traces its decisions but prints nothing, so the tool asks the same question
// on the same one-minute rhythm through a store manager of its own. The answer is the
// processor's: both read the polling interval, the last sync and the schedule beside it
// (spread, backoff) from the settings store, and a manager holds nothing else that the
// decision depends on.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>

#include "src/util/utc_text.h"
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/endpoint_variables.h"
#include "tools/zrnctl/outcomes.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"
#include "zrn/config_store_manager.h"

namespace zrnctl {
namespace {

using web::json::value;
constexpr std::chrono::seconds tick_period{60};

std::string last_sync() {
  zrn_wchar text[64] = {};
  return HlvGetLastSync(text, 64) == 0 ? to_utf8(text) : std::string();
}

struct tick_decision {
  ZRNConfigManager::periodic_sync_decision decision;
  std::string reason;
};

std::string time_text(std::int64_t utc_seconds) { return sync_time_text(ZRNConfigManager::utc_text(utc_seconds)); }

std::string wait_text(std::int64_t utc_seconds) {
  return duration_text((utc_seconds - static_cast<std::int64_t>(std::time(nullptr))) * 1000LL);
}

const char* kind_name(ZRNConfigManager::periodic_sync_decision::kind_t kind) {
  using decision = ZRNConfigManager::periodic_sync_decision;
  switch (kind) {
    case decision::off: return "off";
    case decision::never_synchronised: return "never synchronised";
    case decision::unreadable_last_sync: return "unreadable last sync";
    case decision::due: return "due";
    case decision::waiting: return "not due";
    case decision::backing_off: return "backing off";
  }
  return "unknown";
}

tick_decision decide(ZRNConfigManager::config_store_manager& manager, const std::string& previous_sync,
                     const std::string& current_sync) {
  using decision = ZRNConfigManager::periodic_sync_decision;
  const decision d = manager.decide_periodic_sync();
  if (d.kind == decision::due) return {d, "due: the processor synchronises the stored stores"};
  if (current_sync != previous_sync) return {d, "synchronised at " + sync_time_text(current_sync)};
  switch (d.kind) {
    case decision::off:
      return {d, "not due: no polling interval (periodic synchronisation off)"};
    case decision::never_synchronised:
      return {d, "not due: no synchronisation has succeeded yet"};
    case decision::unreadable_last_sync:
      return {d, "not due: the last sync time '" + current_sync + "' cannot be read"};
    case decision::backing_off:
      return {d, "backing off until " + time_text(d.due_at) + " (in " + wait_text(d.due_at) + ") after " +
                     std::to_string(d.failures) + " failed synchronisation" + (d.failures == 1 ? "" : "s")};
    default: {
      int interval = 0;
      manager.get_polling_interval(&interval);
      return {d, "not due until " + time_text(d.due_at) + " (in " + wait_text(d.due_at) + "; every " +
                     duration_text(interval) + " and up to a tenth more)"};
    }
  }
}

// What the processor's latest synchronisation did, when it is one this watch has not told
// yet: a line, a problem line per failed store, its hints, and the same facts for JSON.
void tell_synchronisation(report& out, std::int64_t& told, value& item) {
  const std::optional<operation_result> sync = last_operation("synchronisation");
  if (!sync || sync->sequence == told) return;
  told = sync->sequence;
  std::vector<store_result> failed;
  value stores = value::array();
  for (std::size_t i = 0; i < sync->stores.size(); ++i) {
    stores[i] = result_json(sync->stores[i]);
    if (store_failed(sync->stores[i])) failed.push_back(sync->stores[i]);
  }
  const int code = exit_status(sync->code, sync->stores);
  const std::string count = std::to_string(sync->stores.size()) + (sync->stores.size() == 1 ? " store" : " stores");
  if (failed.empty()) {
    out.line("  the synchronisation at " + sync->finished + " went through for " + count +
             (sync->app_settings == "reset" ? "; app settings reset to the client's defaults" : ""));
  } else {
    out.problem("  the synchronisation at " + sync->finished + " failed for " + std::to_string(failed.size()) + " of " +
                count + ": " + code_text(code));
    for (const store_result& r : failed) out.problem("    " + r.store + ": " + cause_of(r));
    for (const store_result& r : failed)
      if (std::string hint = hint_for(r); !hint.empty()) out.problem("    hint: " + hint);
  }
  value account = value::object();
  account["finished"] = value::string(sync->finished);
  account["code"] = value::number(code);
  account["failed"] = value::boolean(!failed.empty());
  account["app_settings"] = value::string(sync->app_settings);
  account["stores"] = stores;
  item["synchronisation"] = account;
  item["code"] = value::number(code);
}

int watch(report& out) {
  require_usable_endpoints(out);
  settings_view::open();
  // Blocked before the processor's threads exist, so that they inherit the mask and the
  // signals reach sigtimedwait below instead of ending the process.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  ZRNConfigManager::config_store_manager manager;
  HlvSetupUpdateProcessor();
  out.line(now_rfc3339() + " watching: the polling processor ticks every minute; Ctrl-C stops it");
  value started = value::object();
  started["event"] = value::string("started");
  started["time"] = value::string(now_rfc3339());
  out.stream(started, ZRNConfigManager::codes::success);

  std::size_t ticks = 0;
  // Only synchronisations after the start are this watch's to tell.
  std::int64_t told = 0;
  if (const std::optional<operation_result> before = last_operation("synchronisation")) told = before->sequence;
  std::string previous_sync = last_sync();
  auto next_tick = std::chrono::steady_clock::now() + tick_period;
  for (std::size_t tick = 1;; ++tick) {
    int signal = -1;
    while (signal < 0) {
      auto left = next_tick - std::chrono::steady_clock::now();
      if (left <= std::chrono::steady_clock::duration::zero()) break;
      auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
      timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
      signal = sigtimedwait(&stop_signals, nullptr, &wait);
      if (signal < 0 && errno != EINTR && errno != EAGAIN) break;
    }
    if (signal > 0) break;
    next_tick += tick_period;

    const std::string current_sync = last_sync();
    const tick_decision decision = decide(manager, previous_sync, current_sync);
    previous_sync = current_sync;
    ticks = tick;
    const std::string time = now_rfc3339();
    out.line(time + " tick " + std::to_string(tick) + ": " + decision.reason);
    value item = value::object();
    item["event"] = value::string("tick");
    item["time"] = value::string(time);
    item["tick"] = value::number(static_cast<int>(tick));
    item["due"] = value::boolean(decision.decision.kind == ZRNConfigManager::periodic_sync_decision::due);
    item["kind"] = value::string(kind_name(decision.decision.kind));
    if (decision.decision.due_at != 0) item["due_at"] = value::string(time_text(decision.decision.due_at));
    item["failures"] = value::number(decision.decision.failures);
    item["decision"] = value::string(decision.reason);
    item["last_sync"] = current_sync.empty() ? value::null() : value::string(sync_time_rfc3339(current_sync));
    item["code"] = value::number(ZRNConfigManager::codes::success);
    tell_synchronisation(out, told, item);
    out.stream(item, item.at("code").as_integer());
  }

  out.line(now_rfc3339() + " stopping the polling processor");
  HlvTeardownUpdateProcessor();
  out.line(now_rfc3339() + " stopped");
  out.fields()["event"] = value::string("stopped");
  out.fields()["time"] = value::string(now_rfc3339());
  out.fields()["ticks"] = value::number(static_cast<int>(ticks));
  return out.finish(ZRNConfigManager::codes::success);
}

}  // namespace

void add_watch_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("watch", "Run the background synchronisation in the foreground until Ctrl-C");
  command->footer(
      "Each minute the polling processor asks whether a synchronisation is due and, if so,\n"
      "synchronises every stored store. One is due a polling interval, plus up to a tenth of it\n"
      "drawn at each success, after the last successful sync; after periodic synchronisations\n"
      "that reached no store, it backs off (a random wait up to a ceiling that doubles from 2 min\n"
      "up to the interval or an hour, and at least the service's Retry-After). Each tick says\n"
      "which: due, not due until T, or backing off until T after N failures. Each\n"
      "synchronisation it ran is told at the next tick, with every store that failed and why.\n"
      "Ctrl-C (or SIGTERM) stops it cleanly.\n"
      "With --json, one document per line: the start, each tick, the stop.\n\nExample:\n  zrnctl watch");
  command->callback([&state] { run_command(state, "watch", watch); });
}

}  // namespace zrnctl
