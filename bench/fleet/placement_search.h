// Where an incident hurts most: the incident placed at every step of a cycle of a quiet
// fleet, each placement a fork of that fleet, run on several threads; then every minute
// around the worst placement of each figure.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bench/fleet/fleet_model.h"

namespace fleet {

// What one placement of the incident did.
struct placement {
  std::int64_t start = 0;       // the incident's first second
  double mean_during = 0;       // requests a minute while it lasted
  double peak_after = 0;        // the busiest minute of the two hours after it
  std::int64_t clients_failed = 0;
  // From its end until every client that failed had synchronised again; none when one had
  // not within an interval and an hour.
  std::optional<std::int64_t> drain;
  std::int64_t decisions = 0;       // the module's decisions in this placement's run
  std::int64_t early_wake_ups = 0;  // see fleet::early_wake_ups
};

struct search {
  std::int64_t first_start = 0;  // placements from here...
  std::int64_t cycle = 0;        // ...over this many seconds
  std::int64_t step = 300;
  incident shape;                // placed at each start: its length and kind (begin 0)
  std::vector<incident> earlier;  // incidents the quiet fleet has already been through
  int threads = 4;
  std::string label;  // for the progress lines
};

// Every placement tried, in the order of their starts.
std::vector<placement> search_placements(const fleet& quiet, const search& s);

// One placement's run, from a fleet run up to its start: the figures, and the fleet after
// them for a closer look.
placement run_placement(fleet& f, std::int64_t start, const search& s);

// The drain as a figure to maximise: a placement that never drained is the worst.
double drain_figure(const placement& p);

// The placement a figure is worst at (largest by `figure`).
const placement& worst(const std::vector<placement>& all, const std::function<double(const placement&)>& figure);

}  // namespace fleet
