// zrnctl watch: runs the module's polling processor in the foreground and says what each of
// its ticks decided, and what a due tick's synchronisation did, until Ctrl-C stops it.
//
// What it says is the processor's own record of its ticks (the "processor" member of
// HlvGetStoreOutcomes), read four times a second: the tool reaches the module only through
// its exported functions, which offer no event to wait on, and the module keeps the record's
// text made once per change, so a read that finds nothing new costs a copy and a comparison.
#include <pthread.h>
#include <signal.h>

#include <cerrno>
#include <chrono>
#include <ctime>

#include "tools/zrnctl/command.h"
#include "tools/zrnctl/endpoint_variables.h"
#include "tools/zrnctl/errors.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "tools/zrnctl/watch_view.h"
#include "zrn/config_manager.h"

namespace zrnctl {
namespace {

using web::json::value;
constexpr std::chrono::milliseconds read_spacing{250};

std::string last_sync() {
  zrn_wchar text[64] = {};
  return HlvGetLastSync(text, 64) == 0 ? to_utf8(text) : std::string();
}

tick_facts facts_now() {
  tick_facts facts;
  facts.last_sync = last_sync();
  int interval = 0;
  if (HlvGetPollingInterval(&interval) == 0) facts.interval_ms = interval;
  facts.now = static_cast<std::int64_t>(std::time(nullptr));
  return facts;
}

void tell(report& out, const watch_event& event) {
  for (const std::string& line : event.lines) out.line(line);
  for (const std::string& problem : event.problems) out.problem(problem);
  out.stream(event.item, event.code);
}

// Waits up to `spacing` for Ctrl-C or SIGTERM: the signal that came, or 0.
int stop_signal_within(const sigset_t& stop_signals, std::chrono::milliseconds spacing) {
  const auto deadline = std::chrono::steady_clock::now() + spacing;
  for (;;) {
    const auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero()) return 0;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    const int signal_number = sigtimedwait(&stop_signals, nullptr, &wait);
    if (signal_number > 0) return signal_number;
    if (errno != EINTR && errno != EAGAIN) return 0;
  }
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

  HlvSetupUpdateProcessor();
  out.line(now_rfc3339() + " watching: the polling processor ticks every minute; Ctrl-C stops it");
  value started = value::object();
  started["event"] = value::string("started");
  started["time"] = value::string(now_rfc3339());
  out.stream(started, ZRNConfigManager::codes::success);

  watch_tally tally;  // the processor counts its ticks from its start, just made
  bool told_sync = false;
  int stop_signal = 0;
  while ((stop_signal = stop_signal_within(stop_signals, read_spacing)) == 0) {
    const std::optional<processor_tick> tick = processor_tick_of(outcomes_document());
    if (!tick) continue;
    if (tick->tick != tally.ticks) {
      tally.ticks = tick->tick;
      told_sync = false;
      tell(out, tick_event(*tick, facts_now()));
    }
    if (tick->synchronised && !told_sync) {
      told_sync = true;
      const watch_event event = synchronisation_event(*tick);
      tally.count(event);
      tell(out, event);
    }
  }

  out.line(now_rfc3339() + " stopping the polling processor");
  HlvTeardownUpdateProcessor();
  out.line(now_rfc3339() + " " + tally.stopped_words());
  out.fields()["event"] = value::string("stopped");
  out.fields()["time"] = value::string(now_rfc3339());
  out.fields()["ticks"] = value::number(tally.ticks);
  out.fields()["synchronisations"] = value::number(tally.synchronisations);
  out.fields()["failed_synchronisations"] = value::number(tally.failed);
  out.conclude(tally.conclusion());
  // Stopped by a signal, as every watch is: a script sees it was, as of any other program.
  return out.finish(stop_signal == SIGINT ? interrupted_status : terminated_status);
}

}  // namespace

void add_watch_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("watch", "Run the background synchronisation in the foreground until Ctrl-C");
  command->footer(
      "Each minute the polling processor asks whether a synchronisation is due and, if so,\n"
      "synchronises every stored store. One is due a polling interval after the last successful\n"
      "sync, moved by the spread drawn at that success: up to a tenth later after the\n"
      "processor's own, anywhere in the interval after a bootstrap, a caller's sync or the end\n"
      "of a backoff. After periodic synchronisations that brought no store up to date (no\n"
      "answer, or none that passed its checks), it backs off: a random wait up to a ceiling that\n"
      "doubles from 2 min up to the interval or an hour, whichever is less, above any\n"
      "Retry-After. Each tick says which, as the processor decided it: due, not due until T, or\n"
      "backing off until T after N failures. A due tick's synchronisation is told as soon as it\n"
      "ends, with every store that failed and why, and what it left for the next one: re-spread\n"
      "and why, its spread, or the backoff's failure count and next attempt.\n"
      "Ctrl-C (or SIGTERM) stops it cleanly; it then exits 130 (143), and its last line says\n"
      "when every synchronisation it saw failed.\n"
      "With --json, one document per line: the start, each tick, each synchronisation, the stop.\n\n"
      "Example:\n  zrnctl watch");
  command->callback([&state] { run_command(state, "watch", watch); });
}

}  // namespace zrnctl
