/*
 * Replays one incident at many starting times and reduces each run to a few figures. A coarse pass
 * covers the cycle in even steps; the worst start of each of three figures then becomes the centre
 * of a pass minute by minute, and both passes are merged by start. In a pass the sorted starts are
 * cut into consecutive runs, one per thread, and a fork of the thread's carried fleet goes through
 * the incident. The threads share a results vector sized beforehand and a progress counter.
 */
#include "bench/fleet/placement_search.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

namespace fleet {
namespace {

constexpr std::int64_t recovery_window = 2 * 3600;

// Runs the placements of `starts` (ascending) on `threads` threads: each thread takes a run
// of consecutive starts and carries its own copy of the quiet fleet from one to the next.
std::vector<placement> run_all(const fleet& quiet, const std::vector<std::int64_t>& starts, const search& s) {
  std::vector<placement> results(starts.size());
  // At least one, as the count divides below, and no more than there are starts.
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(s.threads, starts.size()));
  std::atomic<std::size_t> done{0};
  std::mutex progress;
  const auto work = [&](std::size_t from, std::size_t to) {
    fleet carried = quiet;
    for (std::size_t i = from; i < to; ++i) {
      // The carried fleet only moves forward, which is why the starts must ascend. It sees the
      // earlier incidents alone; the placed one happens in the fork, so it cannot affect the next
      // start.
      carried.run_until(starts[i], s.earlier);
      fleet forked = carried;
      // Threads write to separate indices of a vector that never grows, so this needs no lock.
      results[i] = run_placement(forked, starts[i], s);
      const std::size_t n = ++done;
      if (n % 20 != 0 && n != starts.size()) continue;
      std::lock_guard<std::mutex> lock(progress);
      std::fprintf(stderr, "%s: %zu of %zu placements\n", s.label.c_str(), n, starts.size());
    }
  };
  std::vector<std::thread> running;
  // Rounded up so that no start is left over: 5 starts on 4 threads give runs of 2, 2 and 1, hence
  // three threads.
  const std::size_t per_thread = (starts.size() + threads - 1) / threads;
  for (std::size_t from = 0; from < starts.size(); from += per_thread)
    running.emplace_back(work, from, std::min(starts.size(), from + per_thread));
  for (std::thread& t : running) t.join();
  return results;
}

}  // namespace

double drain_figure(const placement& p) { return p.drain ? static_cast<double>(*p.drain) : 1e18; }

placement run_placement(fleet& f, std::int64_t start, const search& s) {
  placement p;
  p.start = start;
  // Both counters already hold what the fleet did before this placement, so the results are
  // differences.
  const std::int64_t decisions_before = f.decisions(), early_before = f.early_wake_ups();
  std::vector<incident> incidents = s.earlier;
  incident placed = s.shape;
  placed.begin = start;
  placed.end = start + (s.shape.end - s.shape.begin);
  incidents.push_back(placed);
  f.run_until(start, incidents);
  f.watch_recovery();
  f.run_until(placed.end + recovery_window, incidents);
  // Every client that failed is to be back well before an interval and an hour.
  const std::int64_t give_up = placed.end + f.interval_seconds() + 3600;
  while (f.recovery().clients_back < f.recovery().clients_failed && f.now() < give_up)
    f.run_until(f.now() + 600, incidents);

  const auto& per_minute = f.requests_per_minute();
  p.mean_during = static_cast<double>(f.requests_between(placed.begin, placed.end)) /
                  static_cast<double>(std::max<std::int64_t>((placed.end - placed.begin) / 60, 1));
  // Minutes are indices counted from time 0: an end at 5400 s reads minutes 90 to 209, which the
  // run above has already covered.
  for (std::int64_t m = placed.end / 60; m < (placed.end + recovery_window) / 60; ++m)
    p.peak_after = std::max(p.peak_after, static_cast<double>(per_minute[static_cast<std::size_t>(m)]));
  p.clients_failed = f.recovery().clients_failed;
  // Also holds when no client failed. The clamp gives 0 when the last client was back before the
  // incident ended.
  if (f.recovery().clients_back == f.recovery().clients_failed)
    p.drain = std::max<std::int64_t>(f.recovery().last_back - placed.end, 0);
  p.decisions = f.decisions() - decisions_before;
  p.early_wake_ups = f.early_wake_ups() - early_before;
  return p;
}

std::vector<placement> search_placements(const fleet& quiet, const search& s) {
  std::vector<std::int64_t> starts;
  // The end is exclusive: a cycle of 86400 s in steps of 300 gives 288 starts. The step must be
  // positive for the loop to end, and the cycle too, as worst needs an element.
  for (std::int64_t at = s.first_start; at < s.first_start + s.cycle; at += s.step) starts.push_back(at);
  std::vector<placement> all = run_all(quiet, starts, s);

  // Every minute around the worst coarse placement of each figure.
  std::set<std::int64_t> tried(starts.begin(), starts.end()), closer;
  for (const auto& figure : {std::function<double(const placement&)>([](const placement& p) { return p.mean_during; }),
                             std::function<double(const placement&)>([](const placement& p) { return p.peak_after; }),
                             std::function<double(const placement&)>(drain_figure)}) {
    const std::int64_t centre = worst(all, figure).start;
    // A centre of 3000 with a step of 300 gives 2760 to 3240, stopping short of the neighbouring
    // coarse starts. The set drops overlaps between figures and keeps the ascending order run_all
    // relies on.
    for (std::int64_t at = centre - s.step + 60; at < centre + s.step; at += 60)
      if (at >= s.first_start && tried.count(at) == 0) closer.insert(at);
  }
  if (!closer.empty()) {
    search refined = s;
    refined.label = s.label + ", refined";
    const std::vector<placement> more = run_all(quiet, {closer.begin(), closer.end()}, refined);
    all.insert(all.end(), more.begin(), more.end());
    std::sort(all.begin(), all.end(), [](const placement& a, const placement& b) { return a.start < b.start; });
  }
  return all;
}

const placement& worst(const std::vector<placement>& all, const std::function<double(const placement&)>& figure) {
  // On a tie the first element wins, so the earliest start in a sorted list. The reference points
  // into `all` and lasts until that vector changes.
  return *std::max_element(all.begin(), all.end(),
                           [&](const placement& a, const placement& b) { return figure(a) < figure(b); });
}

}  // namespace fleet
