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
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"
#include "zrn/config_store_manager.h"

namespace zrnctl {
namespace {

using web::json::value;
constexpr std::chrono::seconds tick_period{60};

std::string clock_text() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &local);
  return text;
}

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

int watch(report& out) {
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
  out.line(clock_text() + " watching: the polling processor ticks every minute; Ctrl-C stops it");

  value ticks = value::array();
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
    out.line(clock_text() + " tick " + std::to_string(tick) + ": " + decision.reason);
    value item = value::object();
    item["tick"] = value::number(static_cast<int>(tick));
    item["due"] = value::boolean(decision.decision.kind == ZRNConfigManager::periodic_sync_decision::due);
    item["kind"] = value::string(kind_name(decision.decision.kind));
    if (decision.decision.due_at != 0) item["due_at"] = value::string(time_text(decision.decision.due_at));
    item["failures"] = value::number(decision.decision.failures);
    item["decision"] = value::string(decision.reason);
    ticks[tick - 1] = item;
  }

  out.line(clock_text() + " stopping the polling processor");
  HlvTeardownUpdateProcessor();
  out.line(clock_text() + " stopped");
  out.fields()["ticks"] = ticks;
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
      "which: due, not due until T, or backing off until T after N failures. Ctrl-C (or\n"
      "SIGTERM) stops it cleanly.\n\nExample:\n  zrnctl watch");
  command->callback([&state] { run_command(state, "watch", watch); });
}

}  // namespace zrnctl
