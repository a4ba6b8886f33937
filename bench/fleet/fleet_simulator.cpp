// fleet_simulator: fleets of clients running the module's own schedule rules in simulated
// time, each incident placed at every step of a whole cycle to find where it hurts most.
// Fleets bootstrapped in one minute, over a day and over a week; a week of steady polling;
// then a one-hour outage, a 503 with Retry-After for an hour, a six-hour outage, a one-hour
// outage a day after a six-hour one, and an answer failing its checks served for an hour.
// Also measured: whether a fleet-wide forced synchronisation should count as a bootstrap,
// and an office fleet's day. Prints the Markdown tables (with a pass or FAIL per target),
// progress on stderr, and writes an SVG chart. Exits 1 when a target is missed, 2 on a bad
// argument.
//
//   fleet_simulator [--clients N] [--interval-hours H] [--threads T] [--step-minutes M]
//                   [--seed S] [--svg FILE] [--markdown FILE]
#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "bench/fleet/fleet_model.h"
#include "bench/fleet/placement_search.h"
#include "bench/fleet/svg_chart.h"

namespace {

using fleet::answer;
using fleet::incident;
using fleet::placement;
using ZRNConfigManager::sync_schedule::success_kind;
namespace rules = ZRNConfigManager::sync_schedule;

constexpr std::int64_t hour = 3600, day = 86400, week = 7 * day;

// The command line's choices, with the defaults of a run without arguments. A scenario's search
// and the office runs take their options from here, so one seed and client count holds for every
// table.
struct settings {
  fleet::fleet_options fleet;
  int threads = 4;
  // Seconds between the placements tried; the option is given in minutes and converted in parse().
  std::int64_t step = 300;
  // Paths of the files to write; an empty one means that output is skipped.
  std::string svg, markdown;
};

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Digits in groups of three, as the README writes large counts.
std::string grouped(double value) {
  // Adding 0.5 before the cast rounds to the nearest whole number, which holds for counts of zero
  // and up only. The loop inserts from the right, so positions further left stay valid: 1234567
  // becomes 1234 567, then 1 234 567.
  std::string digits = std::to_string(static_cast<long long>(value + 0.5));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), " ");
  return digits;
}

// A moment of the simulation as the day since the first bootstrap and the time of day.
std::string moment(std::int64_t seconds) {
  // Each unit is what the larger one leaves over: 694800 seconds is 8 whole days and 3600 seconds,
  // printed as day 8 01:00. Seconds below a minute are dropped.
  char text[32];
  std::snprintf(text, sizeof text, "day %lld %02lld:%02lld", static_cast<long long>(seconds / day),
                static_cast<long long>(seconds % day / hour), static_cast<long long>(seconds % hour / 60));
  return text;
}

// An empty value stands for a fleet that was not fully back in the time watched. Rounding to whole
// minutes is for display alone; the target is checked on the seconds.
std::string minutes_text(const std::optional<std::int64_t>& seconds) {
  return seconds ? fixed(static_cast<double>(*seconds) / 60, 0) + " min" : "not within an interval";
}

// Reads the arguments as pairs of name and value and overwrites the defaults in `s`. On false, `s`
// may be partly changed, so the caller must stop.
bool parse(int argc, char** argv, settings& s) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    // Every option takes a value, so a name in last place is refused before argv is read past its
    // end.
    if (i + 1 >= argc) return false;
    const std::string text = argv[++i];
    if (name == "--svg" || name == "--markdown") {
      (name == "--svg" ? s.svg : s.markdown) = text;
      continue;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Text after the number, as in 5m, is refused, and so is empty text, which reads as 0. Writing
    // the test as !(value > 0) also refuses NaN, for which every comparison is false.
    if (*end != '\0' || !(value > 0)) return false;
    // An option whose value is over its limit fails its branch and falls through to the final
    // return false, like an unknown name. The limit of 4e9 keeps client numbers within the 32 bits
    // in which the fleet stores them.
    if (name == "--clients" && value <= 4e9) s.fleet.clients = static_cast<std::int64_t>(value);
    else if (name == "--interval-hours" && value * 3600000 <= 2147483647) s.fleet.interval_ms = static_cast<std::int64_t>(value * 3600000);
    else if (name == "--threads" && value <= 256) s.threads = static_cast<int>(value);
    else if (name == "--step-minutes" && value <= 600) s.step = static_cast<std::int64_t>(value) * 60;
    else if (name == "--seed") s.fleet.seed = static_cast<std::uint64_t>(value);
    else return false;
  }
  // A processor's tick is the resolution of every schedule; an interval under an hour leaves
  // the rules' hour-long bounds without meaning here.
  return s.fleet.clients >= 1 && s.fleet.interval_ms >= 3600000 && s.step >= 60;
}

// A fleet bootstrapped over `window`, after a week of steady polling.
struct quiet_fleet {
  std::string name;
  // Stands at `ready` and is not run any further: the searches, the charts and the forced
  // synchronisations each advance a copy, so all of them start from the same state.
  fleet::fleet f;
  std::int64_t ready = 0;  // the end of the week, whole minutes
  double steady = 0;       // requests a minute, counted over the day before `ready`
};

// Runs on a thread of its own, one per fleet, and shares nothing with the others: the options are
// copied and the fleet has its own random generator.
quiet_fleet bootstrapped(const std::string& name, const fleet::fleet_options& options, std::int64_t window) {
  quiet_fleet q{name, fleet::fleet(options)};
  q.f.plan_synchronisations(0, window, true, success_kind::caller);
  // Rounded up to a whole minute because run_until() works in whole minutes; the fleet's now()
  // then equals `ready`. A window of 60 seconds gives 604860.
  q.ready = (window + week + 59) / 60 * 60;
  q.f.run_until(q.ready, {});
  // Requests of the last day divided by its 1440 minutes. The bootstrap is at least six days
  // older, so its own requests are not in the count.
  q.steady = static_cast<double>(q.f.requests_between(q.ready - day, q.ready)) / (day / 60);
  return q;
}

// One figure of one scenario, with its target, for every fleet.
struct target_row {
  std::string scenario, figure, target;
  // Picks the figure out of a placement. The same function is handed to worst(), so each row is
  // judged at its own worst placement, which may differ from that of the scenario's other rows.
  std::function<double(const placement&)> value;
  // Gets the fleet beside the value because some bounds are multiples of that fleet's own steady
  // rate.
  std::function<bool(double value, const quiet_fleet&)> passes;
  std::function<std::string(double value, const quiet_fleet&)> text;
};

struct scenario_run {
  std::string name;
  // Only the kind, the length and the Retry-After matter; the search supplies the moment at which
  // it starts.
  incident shape;
  // Times here count from the end of the quiet week, and search_for() moves them to the fleet's
  // own clock.
  std::vector<incident> earlier;  // what the fleet went through first
  std::int64_t first_start = 0;   // relative to the fleet's end of the quiet week
  std::vector<target_row> rows;
};

std::string ratio_text(double value, double of) { return fixed(value / of, 1) + "×"; }

// Builds the scenarios in the order of the table. The one-hour outage must stay first: main()
// takes the chart and the row of failed clients from index 0.
std::vector<scenario_run> scenarios(std::int64_t clients) {
  const double n = static_cast<double>(clients);
  // The bound is captured by value since the row outlives this function. With a bound of 8 and a
  // steady rate of 2700 requests a minute, a peak of 21600 still passes and 21601 does not.
  const auto peak_row = [](const std::string& scenario, double bound) {
    return target_row{scenario, "peak minute in the 2 h after recovery", "≤ " + fixed(bound, 0) + "× steady",
                      [](const placement& p) { return p.peak_after; },
                      [bound](double v, const quiet_fleet& q) { return v <= bound * q.steady; },
                      [](double v, const quiet_fleet& q) { return ratio_text(v, q.steady); }};
  };
  const auto drain_row = [](const std::string& scenario) {
    return target_row{scenario, "every client synchronised again after recovery", "≤ 60 min", fleet::drain_figure,
                      [](double v, const quiet_fleet&) { return v <= 3600; },
                      [](double v, const quiet_fleet&) {
                        // Figures of 1e17 and more are taken to mean that the clients were not all
                        // back; they fail the target of 3600 seconds and are printed as words, not
                        // as a number of minutes.
                        return minutes_text(v < 1e17 ? std::optional<std::int64_t>(static_cast<std::int64_t>(v))
                                                     : std::nullopt);
                      }};
  };
  // The storm is one request per client a minute, so a million clients may send 50 000 a minute on
  // average. A mean of 20 000 is printed as 20 000 (2.0%).
  const auto mean_row = [n](const std::string& scenario, const std::string& figure, const std::string& target) {
    return target_row{scenario, figure, target, [](const placement& p) { return p.mean_during; },
                      [n](double v, const quiet_fleet&) { return v <= 0.05 * n; },
                      [n](double v, const quiet_fleet&) { return grouped(v) + " (" + fixed(v / n * 100, 1) + "%)"; }};
  };

  const std::string one_hour = "one-hour outage", overloaded = "503 with Retry-After 600 for an hour",
                    six_hours = "six-hour outage", after_six = "one-hour outage a day after a six-hour one",
                    failing = "an answer failing its checks for an hour";
  std::vector<scenario_run> runs;
  runs.push_back({one_hour, {0, hour, answer::none}, {}, 0,
                  {mean_row(one_hour, "mean requests a minute during it", "≤ 5% of the storm"), peak_row(one_hour, 8),
                   drain_row(one_hour)}});
  runs.push_back({overloaded, {0, hour, answer::overloaded, 600}, {}, 0,
                  {peak_row(overloaded, 8), drain_row(overloaded)}});
  runs.push_back({six_hours, {0, 6 * hour, answer::none}, {}, 0, {peak_row(six_hours, 10), drain_row(six_hours)}});
  // The six-hour outage at the end of the quiet week, the one-hour outage placed over the
  // cycle that starts a day after its end.
  runs.push_back({after_six, {0, hour, answer::none}, {{0, 6 * hour, answer::none}}, 6 * hour + day,
                  {peak_row(after_six, 8), drain_row(after_six)}});
  // The fleet counts two requests for each attempt here, so the 5% bound leaves room for attempts
  // by only 2.5% of the clients a minute.
  runs.push_back({failing, {0, hour, answer::failing_checks}, {}, 0,
                  {mean_row(failing, "requests a minute during it", "≤ 5% of one a minute per client"),
                   drain_row(failing)}});
  return runs;
}

// The longest cycle the spread allows: the interval and a tenth of it.
std::int64_t cycle_of(std::int64_t interval_ms) {
  const std::int64_t interval = interval_ms / 1000;
  // Multiplying before dividing matters: the spread's share of the interval is below one, and
  // integer division first would make it 0. Six hours give 21600 + 2160 = 23760 seconds, or 396
  // minutes.
  return interval + interval * rules::largest_spread / rules::spread_units;
}

// Translates a scenario, whose times count from the end of the quiet week, into the clock of one
// fleet. Fleets become ready at different moments, so a search made for one of them must not be
// used with another.
fleet::search search_for(const settings& s, const quiet_fleet& q, const scenario_run& r) {
  fleet::search search;
  search.first_start = q.ready + r.first_start;
  search.cycle = cycle_of(s.fleet.interval_ms);
  search.step = s.step;
  search.shape = r.shape;
  // Taken by value because the shift by `ready` must not reach the scenario, which is used again
  // for the next fleet.
  for (incident earlier : r.earlier) {
    earlier.begin += q.ready;
    earlier.end += q.ready;
    search.earlier.push_back(earlier);
  }
  search.threads = s.threads;
  search.label = r.name + ", " + q.name;
  return search;
}

// The requests a minute from three hours before a placement to three hours after its end.
std::vector<std::uint32_t> around(const quiet_fleet& q, const fleet::search& search, std::int64_t start) {
  // Only the copy goes through the outage. It keeps the request counts of the quiet week, which is
  // where the three hours before the start come from.
  fleet::fleet f = q.f;
  fleet::run_placement(f, start, search);
  // Minutes since the simulation's start, usable as indices into the counts. A one-hour outage
  // gives up to 420 entries, with the outage at 180 to 240; the chart's shading and zero rely on
  // these positions.
  const std::int64_t from = (start - 3 * hour) / 60, to = (start + (search.shape.end - search.shape.begin) + 3 * hour) / 60;
  const auto& all = f.requests_per_minute();
  // The end is held to the number of minutes counted, in case the run stopped less than three
  // hours after the outage.
  return {all.begin() + from, all.begin() + std::min<std::int64_t>(to, static_cast<std::int64_t>(all.size()))};
}

struct forced_sync_figures {
  double peak_after = 0;  // worst one-hour outage after it, requests a minute
  std::int64_t worst_start = 0;
  double requests_per_client_next_day = 0;
  std::vector<std::uint32_t> chart;
};

// Every client of the quiet one-minute fleet synchronises at its caller's request in the
// first minute after the quiet week, told to the rules as `kind`; the cycle searched starts
// five minutes later.
forced_sync_figures forced_sync(const settings& s, const quiet_fleet& q, std::optional<success_kind> kind) {
  // Five minutes, so that the forced minute is over before anything is measured: neither the next
  // day's count nor a searched outage includes the forced requests themselves.
  constexpr std::int64_t settled = 300;
  // Keeps the original `ready` and steady rate, so that the later ratios compare with the fleet as
  // it was before the forced synchronisation.
  quiet_fleet forced{q.name, q.f, q.ready, q.steady};
  // Without a kind nothing is planned, and the same steps measure the undisturbed fleet as the
  // baseline.
  if (kind) forced.f.plan_synchronisations(q.ready, 60, false, *kind);
  forced.f.run_until(q.ready + settled, {});
  forced_sync_figures figures;
  // The day is run on a second copy; the outage search below needs `forced.f` to stay at five
  // minutes past `ready`.
  fleet::fleet next_day = forced.f;
  next_day.run_until(q.ready + settled + day, {});
  figures.requests_per_client_next_day =
      static_cast<double>(next_day.requests_between(q.ready + settled, q.ready + settled + day)) /
      static_cast<double>(s.fleet.clients);
  // The baseline needs no outage search. Its peak and start stay 0, and main() prints neither.
  if (!kind) return figures;
  // Using `settled` as the first start makes the search begin exactly where `forced.f` stands.
  scenario_run outage{"after a fleet-wide forced synchronisation", {0, hour, answer::none}, {}, settled, {}};
  fleet::search search = search_for(s, forced, outage);
  search.label += *kind == success_kind::caller ? " (counted as a bootstrap)" : " (not counted)";
  const std::vector<placement> all = fleet::search_placements(forced.f, search);
  const placement& w = fleet::worst(all, [](const placement& p) { return p.peak_after; });
  figures.peak_after = w.peak_after;
  figures.worst_start = w.start;
  figures.chart = around(forced, search, w.start);
  return figures;
}

struct office_day {
  double morning_peak = 0, afternoon_peak = 0, requests_per_client = 0;
};

// The fourth day of an office fleet bootstrapped on its first morning.
office_day office(const settings& s, bool respread) {
  fleet::fleet_options options = s.fleet;
  options.office_hours = true;
  options.respread = respread;
  fleet::fleet f(options);
  // The window has to be 08:30 to 09:00, because each client's daily switching-on is derived from
  // its bootstrap second: one bootstrapped at 08:42:10 starts at that time every day.
  f.plan_synchronisations(8 * hour + 1800, 1800, true, success_kind::caller);
  f.run_until(4 * day, {});
  office_day d;
  // Days count from 0, so the fourth starts at 3 * 86400. The days before it let the effect of the
  // common first morning play out.
  const std::int64_t third = 3 * day;
  const auto& per_minute = f.requests_per_minute();
  // Minutes 4800 to 5039 of the run. Both loops stay within the counts, since running to the end
  // of the fourth day made 5760 of them.
  for (std::int64_t m = (third + 8 * hour) / 60; m < (third + 12 * hour) / 60; ++m)
    d.morning_peak = std::max(d.morning_peak, static_cast<double>(per_minute[static_cast<std::size_t>(m)]));
  for (std::int64_t m = (third + 12 * hour) / 60; m < (third + day) / 60; ++m)
    d.afternoon_peak = std::max(d.afternoon_peak, static_cast<double>(per_minute[static_cast<std::size_t>(m)]));
  d.requests_per_client = static_cast<double>(f.requests_between(third, third + day)) / static_cast<double>(s.fleet.clients);
  return d;
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), out) == text.size();
  // Closing comes first in the condition so that the file is closed even after a short write. Its
  // result counts too, as buffered text may only fail to reach the disk at that point.
  return std::fclose(out) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  settings s;
  // The standard lets hardware_concurrency() return 0 when the number is unknown, which becomes 1
  // here. The cap of 4 applies to the default alone; --threads may ask for more.
  s.threads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
  if (!parse(argc, argv, s)) {
    std::fprintf(stderr,
                 "usage: fleet_simulator [--clients N] [--interval-hours H (at least 1)] [--threads T]\n"
                 "       [--step-minutes M] [--seed S] [--svg FILE] [--markdown FILE]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  const double n = static_cast<double>(s.fleet.clients);
  const double interval_minutes = static_cast<double>(s.fleet.interval_ms) / 60000;

  std::vector<quiet_fleet> fleets;
  {
    // std::async copies the options and the window, so the loop's temporaries may go away while
    // the fleets are being built.
    std::vector<std::future<quiet_fleet>> building;
    for (const auto& [name, window] : {std::pair<const char*, std::int64_t>{"bootstrapped in one minute", 60},
                                       {"over a day", day},
                                       {"over a week", week}})
      building.push_back(std::async(std::launch::async, bootstrapped, name, s.fleet, window));
    // Collected in the order of starting, not of finishing. The fleet bootstrapped in one minute
    // thus is fleets[0], which the forced synchronisations and the office ratios rely on.
    for (auto& built : building) fleets.push_back(built.get());
  }
  std::fprintf(stderr, "fleets bootstrapped and a week of steady polling run\n");

  const std::vector<scenario_run> runs = scenarios(s.fleet.clients);
  // [scenario][fleet] -> every placement tried
  std::vector<std::vector<std::vector<placement>>> results(runs.size());
  for (std::size_t r = 0; r < runs.size(); ++r)
    for (const quiet_fleet& q : fleets) {
      fleet::search search = search_for(s, q, runs[r]);
      fleet::fleet base = q.f;
      // Brings the copy to the first placement, through the earlier incidents if there are any.
      // Without them the first start is where the fleet already stands, and this runs nothing.
      base.run_until(search.first_start, search.earlier);
      results[r].push_back(fleet::search_placements(base, search));
    }

  // All three start from copies of the same fleet, so their differences come from the forced
  // synchronisation and how it is counted.
  const forced_sync_figures unforced = forced_sync(s, fleets[0], std::nullopt);
  const forced_sync_figures counted = forced_sync(s, fleets[0], success_kind::caller);
  const forced_sync_figures not_counted = forced_sync(s, fleets[0], success_kind::periodic);
  const office_day office_now = office(s, true), office_before = office(s, false);

  std::string md;
  const auto add = [&md](const std::string& text) { md += text; };
  // Turns false at the first row that any fleet misses and stays so; it decides the exit code at
  // the very end, after the tables are out.
  bool all_pass = true;
  add("| scenario | figure (worst placement) | " + fleets[0].name + " | " + fleets[1].name + " | " + fleets[2].name +
      " | target | result |\n|---|---|---|---|---|---|---|\n");
  for (std::size_t r = 0; r < runs.size(); ++r) {
    for (const target_row& row : runs[r].rows) {
      std::string cells, failed;
      for (std::size_t f = 0; f < fleets.size(); ++f) {
        const placement& w = fleet::worst(results[r][f], row.value);
        // Computed again from the chosen placement, so the printed value, its start and the
        // verdict all belong to the same run.
        const double v = row.value(w);
        cells += " " + row.text(v, fleets[f]) + " at " + moment(w.start) + " |";
        // Collects the names of the fleets that miss the target; an empty text is what makes the
        // row a pass.
        if (!row.passes(v, fleets[f])) failed += (failed.empty() ? "" : ", ") + fleets[f].name;
      }
      all_pass = all_pass && failed.empty();
      add("| " + row.scenario + " | " + row.figure + " |" + cells + " " + row.target + " | " +
          (failed.empty() ? "pass" : "FAIL (" + failed + ")") + " |\n");
    }
  }
  std::string steady_cells, failed_cells;
  for (std::size_t f = 0; f < fleets.size(); ++f) {
    steady_cells += " " + grouped(fleets[f].steady) + " |";
    // The placement is chosen by the peak after recovery, not by the number of failed clients, so
    // a larger number may exist at another placement.
    const placement& w = fleet::worst(results[0][f], [](const placement& p) { return p.peak_after; });
    failed_cells += " " + grouped(static_cast<double>(w.clients_failed)) + " |";
  }
  add("| steady state | requests a minute, counted over the day before |" + steady_cells + " | |\n");
  add("| one-hour outage | clients that failed in it, at the worst peak's placement |" + failed_cells + " | |\n\n");

  // The numbers are filled in from this run's settings: a million clients and six hours give 2 778
  // requests a minute for one request per client per interval, and 396 minutes for the longest
  // cycle.
  add("Placements every " + fixed(static_cast<double>(s.step) / 60, 0) + " minutes over the longest cycle the spread "
      "allows (" + fixed(static_cast<double>(cycle_of(s.fleet.interval_ms)) / 60, 0) + " minutes) after the week of "
      "steady polling, then every minute around the worst of each figure; each cell is the worst, with the outage's "
      "start (days since the first bootstrap). The storm is one request per client a minute (" + grouped(n) +
      "), what clients without a backoff send while the service is down; steady state is counted from each simulated "
      "fleet (one request per client per interval would be " + grouped(n / interval_minutes) + ", and the spread "
      "after each success makes it a little less). An answer failing its checks costs two requests per attempt "
      "(one outside its window is asked for once more; a bad signature costs a key fetch beside the store's).\n\n");

  add("A fleet-wide forced synchronisation (every client of the fleet bootstrapped in one minute, within one "
      "minute, a week later), then a one-hour outage at its worst placement over the following cycle:\n\n"
      "| the forced synchronisation | peak minute in the 2 h after recovery | requests per client in the day after |"
      "\n|---|---|---|\n");
  add("| counts as a bootstrap (re-spreads) | " + ratio_text(counted.peak_after, fleets[0].steady) + " at " +
      moment(counted.worst_start) + " | " + fixed(counted.requests_per_client_next_day, 2) + " |\n");
  add("| does not count (the processor's ordinary spread) | " + ratio_text(not_counted.peak_after, fleets[0].steady) +
      " at " + moment(not_counted.worst_start) + " | " + fixed(not_counted.requests_per_client_next_day, 2) + " |\n");
  add("| none | | " + fixed(unforced.requests_per_client_next_day, 2) + " |\n\n");

  add("An office fleet (each client switched on at its own minute of 08:30-09:00 and off at 18:00-18:30, every day), "
      "its fourth day:\n\n| | morning peak (08:00-12:00) | afternoon and evening peak | requests per client that day "
      "|\n|---|---|---|---|\n");
  // The ratios use the steady rate of the always-on fleet bootstrapped in one minute, which gives
  // both office rows the same yardstick.
  const auto office_row = [&](const std::string& name, const office_day& d) {
    add("| " + name + " | " + grouped(d.morning_peak) + " (" + ratio_text(d.morning_peak, fleets[0].steady) +
        " steady) | " + grouped(d.afternoon_peak) + " (" + ratio_text(d.afternoon_peak, fleets[0].steady) + ") | " +
        fixed(d.requests_per_client, 2) + " |\n");
  };
  office_row("with re-spreading", office_now);
  office_row("without (every success the processor's ordinary spread)", office_before);

  std::int64_t decisions = 0, early = 0;
  for (const quiet_fleet& q : fleets) {
    decisions += q.f.decisions();
    early += q.f.early_wake_ups();
  }
  for (const auto& scenario : results)
    for (const auto& placements : scenario)
      for (const placement& p : placements) {
        decisions += p.decisions;
        early += p.early_wake_ups;
      }
  // On Linux ru_maxrss is in KiB, hence the division by 1024 for MiB. It is the peak of the whole
  // process, with all the copies of fleets alive at once.
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  add("\n" + grouped(n) + " clients, a " + fixed(interval_minutes / 60, 0) + " h interval: " + fixed(seconds, 0) +
      " s on " + std::to_string(s.threads) + " threads (" + grouped(static_cast<double>(decisions)) +
      " decisions of the module's rules), peak RSS " +
      fixed(static_cast<double>(usage.ru_maxrss) / 1024, 0) + " MiB.\n");
  // A client is filed only under a tick at which its decision should say due. A tick that finds
  // otherwise means that model and rules disagree, so the run ends before any table is printed.
  if (early != 0) {
    std::fprintf(stderr, "fleet_simulator: ticks found nothing due where the schedule said due\n");
    return 1;
  }

  if (!s.svg.empty()) {
    // Filled completely before the chart takes addresses of its elements, since growing the vector
    // would move them. It must also stay alive until write_svg() returns.
    std::vector<std::vector<std::uint32_t>> series;
    for (std::size_t f = 0; f < fleets.size(); ++f) {
      const placement& w = fleet::worst(results[0][f], [](const placement& p) { return p.peak_after; });
      series.push_back(around(fleets[f], search_for(s, fleets[f], runs[0]), w.start));
    }
    fleet::chart chart;
    chart.title = grouped(n) + " clients, " + fixed(interval_minutes / 60, 0) +
                  " h interval: a one-hour outage at its worst placement";
    // One colour per fleet, matched by index; a further fleet needs another entry here and another
    // column in the table's headings.
    const char* colours[] = {"#1f5fa8", "#2e8b57", "#8e44ad"};
    for (std::size_t f = 0; f < fleets.size(); ++f)
      chart.series.push_back({fleets[f].name, colours[f], &series[f]});
    chart.series.push_back({"one minute, after a forced sync not counted as a bootstrap", "#c0392b", &not_counted.chart});
    // around() starts three hours before the outage, so minute 180 is its start and 240 the end of
    // its one hour.
    chart.shaded = {{180, 240, "outage"}};
    chart.zero_minute = 180;
    chart.time_label = "hours from the start of the outage";
    // The same factor as the one-hour outage's peak target, drawn for the first fleet's steady
    // rate; the two have to be changed together.
    chart.reference_level = 8 * fleets[0].steady;
    chart.reference_label = "8× steady state";
    if (!fleet::write_svg(s.svg, chart)) {
      std::fprintf(stderr, "fleet_simulator: cannot write %s: %s\n", s.svg.c_str(), std::strerror(errno));
      return 1;
    }
  }
  std::fputs(md.c_str(), stdout);
  if (!s.markdown.empty() && !write_text(s.markdown, md)) {
    std::fprintf(stderr, "fleet_simulator: cannot write %s: %s\n", s.markdown.c_str(), std::strerror(errno));
    return 1;
  }
  return all_pass ? 0 : 1;
}
