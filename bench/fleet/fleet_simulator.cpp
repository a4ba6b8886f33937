// fleet_simulator: a fleet of clients through bootstrap at the same minute, steady polling,
// an outage and the recovery, once with the module's backoff and spread and once without
// (due when the interval has passed, retried at every tick while failing). Prints a
// Markdown table of requests per simulated minute with a pass or FAIL per target, and
// writes an SVG chart. Exits 1 when a target is missed, 2 on a bad argument.
//
//   fleet_simulator [--clients N] [--interval-hours H] [--outage-start-hours H]
//                   [--outage-minutes M] [--retry-after SECONDS] [--seed S] [--svg FILE]
//                   [--csv FILE]
#include <sys/resource.h>

#include <cerrno>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>

#include "bench/fleet/fleet_model.h"
#include "bench/fleet/svg_chart.h"

namespace {

// Digits in groups of three, as the README writes large counts.
std::string grouped(double value) {
  std::string digits = std::to_string(static_cast<long long>(value + 0.5));
  for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3) digits.insert(static_cast<std::size_t>(at), " ");
  return digits;
}

std::string fixed(double value, int decimals) {
  char text[32];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

std::string minutes_text(const std::optional<std::int64_t>& seconds) {
  if (!seconds) return "not within the simulation";
  return fixed(static_cast<double>(*seconds) / 60, 0) + " min";
}

struct figures {
  double outage_mean = 0;
  double peak_after = 0;
  std::optional<std::int64_t> drain;
  std::int64_t failed = 0;
};

figures measure(const fleet::outcome& o) {
  figures f;
  const auto& per_minute = o.requests_per_minute;
  const auto first = per_minute.begin() + o.outage_first_minute, end = per_minute.begin() + o.outage_end_minute;
  f.outage_mean = static_cast<double>(std::accumulate(first, end, std::uint64_t{0})) /
                  static_cast<double>(std::max<std::int64_t>(o.outage_end_minute - o.outage_first_minute, 1));
  // The recovery: the two hours in which every client that failed is to be back.
  const auto recovery_end = per_minute.begin() + std::min<std::int64_t>(o.outage_end_minute + 120,
                                                                         static_cast<std::int64_t>(per_minute.size()));
  for (auto it = end; it < recovery_end; ++it) f.peak_after = std::max(f.peak_after, static_cast<double>(*it));
  f.drain = o.drain_seconds;
  f.failed = o.clients_that_failed;
  return f;
}

bool parse(int argc, char** argv, fleet::scenario& s, std::string& svg, std::string& csv) {
  for (int i = 1; i < argc; ++i) {
    const std::string name = argv[i];
    if (i + 1 >= argc) return false;
    char* end = nullptr;
    const double value = std::strtod(argv[++i], &end);
    if (name == "--svg" || name == "--csv") {
      (name == "--svg" ? svg : csv) = argv[i];
      continue;
    }
    if (*end != '\0' || value < 0) return false;
    if (name == "--clients" && value >= 1 && value <= 4e9) s.clients = static_cast<std::int64_t>(value);
    else if (name == "--interval-hours" && value > 0) s.interval_ms = static_cast<std::int64_t>(value * 3600000);
    else if (name == "--outage-start-hours") s.outage_start = static_cast<std::int64_t>(value * 3600);
    else if (name == "--outage-minutes" && value > 0) s.outage_length = static_cast<std::int64_t>(value * 60);
    else if (name == "--retry-after") s.retry_after = static_cast<std::int64_t>(value);
    else if (name == "--seed") s.seed = static_cast<std::uint64_t>(value);
    else return false;
  }
  // The store holds the interval as a 32-bit count of milliseconds.
  return s.interval_ms <= 2147483647;
}

}  // namespace

// The start of the window of `s.outage_length` within the interval after `s.outage_start`
// in which most of the fleet's clients become due, found by a run without an outage: the
// worst hour for an outage to begin. The latest such window, so that an outage over a
// single busy minute begins with it.
std::int64_t busiest_start(fleet::scenario s) {
  const std::int64_t length_minutes = s.outage_length / 60;
  s.outage_length = 0;
  const fleet::outcome quiet = fleet::simulate(s);
  const auto& per_minute = quiet.requests_per_minute;
  const std::int64_t from = s.outage_start / 60, to = (s.outage_start + s.interval_ms / 1000) / 60;
  std::uint64_t sum = std::accumulate(per_minute.begin() + from, per_minute.begin() + from + length_minutes, std::uint64_t{0});
  std::uint64_t best = sum;
  std::int64_t best_minute = from;
  for (std::int64_t m = from + 1; m + length_minutes <= to; ++m) {
    sum += per_minute[static_cast<std::size_t>(m + length_minutes - 1)];
    sum -= per_minute[static_cast<std::size_t>(m - 1)];
    if (sum >= best) {
      best = sum;
      best_minute = m;
    }
  }
  return best_minute * 60;
}

std::string hours_text(std::int64_t seconds) { return fixed(static_cast<double>(seconds) / 3600, 1) + " h"; }

std::string share(double value, double of, const char* unit, int decimals) {
  return grouped(value) + " (" + fixed(value / of * (unit[0] == '%' ? 100 : 1), decimals) + unit + ")";
}

int main(int argc, char** argv) {
  fleet::scenario s;
  std::string svg, csv;
  if (!parse(argc, argv, s, svg, csv)) {
    std::fprintf(stderr, "usage: fleet_simulator [--clients N] [--interval-hours H] [--outage-start-hours H]\n"
                         "       [--outage-minutes M] [--retry-after SECONDS] [--seed S] [--svg FILE] [--csv FILE]\n");
    return 2;
  }
  const auto started = std::chrono::steady_clock::now();
  fleet::scenario plain_fleet = s;
  plain_fleet.backoff_and_spread = false;
  fleet::scenario worst = s;
  worst.outage_start = busiest_start(s);
  const fleet::outcome plain = fleet::simulate(plain_fleet);
  const fleet::outcome same = fleet::simulate(s);
  const fleet::outcome busiest = fleet::simulate(worst);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);

  const double n = static_cast<double>(s.clients);
  const double interval_minutes = static_cast<double>(s.interval_ms) / 60000;
  const double steady = n / interval_minutes;  // one request per client per interval
  const double storm = n;                      // one request per client a minute
  const figures a = measure(plain), b = measure(same), c = measure(busiest);
  const bool mean_ok = std::max(b.outage_mean, c.outage_mean) <= 0.15 * storm;
  const bool peak_ok = std::max(b.peak_after, c.peak_after) <= 10 * steady;
  const bool drain_ok = b.drain && c.drain && std::max(*b.drain, *c.drain) <= 2 * 3600;

  std::printf("#### %s clients\n\n", grouped(n).c_str());
  std::printf("Outage of %s: at %s, when every client of the fleet without spread is due; and, for the fleet with "
              "it, at %s, the start of its busiest hour in the interval after that.\n\n",
              fixed(static_cast<double>(s.outage_length) / 60, 0).append(" min").c_str(), hours_text(s.outage_start).c_str(),
              hours_text(worst.outage_start).c_str());
  std::printf("| | without backoff and spread | with | with, outage at its busiest hour | target | result |\n"
              "|---|---|---|---|---|---|\n");
  std::printf("| mean requests a minute during the outage | %s | %s | %s | ≤ 15%% of the storm | %s |\n",
              share(a.outage_mean, storm, "% of the storm", 1).c_str(), share(b.outage_mean, storm, "%", 1).c_str(),
              share(c.outage_mean, storm, "%", 1).c_str(), mean_ok ? "pass" : "FAIL");
  std::printf("| peak minute in the 2 h after recovery | %s | %s | %s | ≤ 10× steady | %s |\n",
              share(a.peak_after, steady, "× steady", 0).c_str(), share(b.peak_after, steady, "×", 1).c_str(),
              share(c.peak_after, steady, "×", 1).c_str(), peak_ok ? "pass" : "FAIL");
  std::printf("| time to drain: every client that failed synchronised again | %s | %s | %s | ≤ 2 h after recovery | %s |\n",
              minutes_text(a.drain).c_str(), minutes_text(b.drain).c_str(), minutes_text(c.drain).c_str(),
              drain_ok ? "pass" : "FAIL");
  std::printf("| clients whose synchronisation failed in the outage | %s | %s | %s | | |\n\n", grouped(a.failed).c_str(),
              grouped(b.failed).c_str(), grouped(c.failed).c_str());
  const std::int64_t decisions = plain.decisions + same.decisions + busiest.decisions;
  std::printf("Steady state %s requests a minute (one per client per interval), storm %s (one per client a minute); "
              "%s decisions of the module in %s s (four runs), peak RSS %s MiB.\n\n",
              grouped(steady).c_str(), grouped(storm).c_str(), grouped(static_cast<double>(decisions)).c_str(),
              fixed(seconds, 1).c_str(), fixed(static_cast<double>(usage.ru_maxrss) / 1024, 0).c_str());
  if (plain.early_wake_ups + same.early_wake_ups + busiest.early_wake_ups != 0) {
    std::fprintf(stderr, "fleet_simulator: ticks found nothing due where the schedule said due\n");
    return 1;
  }

  if (!svg.empty()) {
    fleet::chart chart;
    chart.title = grouped(n) + " clients bootstrapped in one minute, " + fixed(interval_minutes / 60, 0) +
                  " h interval, " + fixed(static_cast<double>(s.outage_length) / 60, 0) + " min outage";
    chart.series = {{"without backoff and spread", "#c0392b", &plain.requests_per_minute},
                    {"with backoff and spread", "#1f5fa8", &same.requests_per_minute},
                    {"with, outage at its busiest hour", "#2e8b57", &busiest.requests_per_minute}};
    chart.shaded = {{plain.outage_first_minute, plain.outage_end_minute, "outage"},
                    {busiest.outage_first_minute, busiest.outage_end_minute, "busiest hour"}};
    chart.first_minute = std::max<std::int64_t>(s.outage_start / 60 - 12 * 60, 0);
    chart.reference_level = 10 * steady;
    chart.reference_label = "10× steady state";
    if (!fleet::write_svg(svg, chart)) {
      std::fprintf(stderr, "fleet_simulator: cannot write %s: %s\n", svg.c_str(), std::strerror(errno));
      return 1;
    }
  }
  if (!csv.empty()) {
    std::FILE* out = std::fopen(csv.c_str(), "w");
    if (out == nullptr) {
      std::fprintf(stderr, "fleet_simulator: cannot write %s: %s\n", csv.c_str(), std::strerror(errno));
      return 1;
    }
    std::fprintf(out, "minute,without,with,with_outage_at_busiest_hour\n");
    for (std::size_t m = 0; m < same.requests_per_minute.size(); ++m)
      std::fprintf(out, "%zu,%u,%u,%u\n", m, plain.requests_per_minute[m], same.requests_per_minute[m],
                   m < busiest.requests_per_minute.size() ? busiest.requests_per_minute[m] : 0u);
    std::fclose(out);
  }
  return mean_ok && peak_ok && drain_ok ? 0 : 1;
}
