// A chart of requests per simulated minute as an SVG file: a logarithmic scale, one line per
// series, the outages shaded and a reference level dashed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

struct chart_series {
  std::string name;
  std::string colour;  // an SVG colour
  const std::vector<std::uint32_t>* per_minute;
};

struct shaded_span {
  std::int64_t from_minute, to_minute;
  std::string label;
};

struct chart {
  std::string title;
  std::vector<chart_series> series;
  std::vector<shaded_span> shaded;  // the outages
  std::int64_t first_minute = 0;    // the chart shows from here to the shortest series' end
  std::int64_t zero_minute = 0;     // the minute the time axis counts its hours from
  std::string time_label = "simulated time since the bootstrap";
  double reference_level = 0;       // requests a minute
  std::string reference_label;
};

// False when the file cannot be written.
bool write_svg(const std::string& path, const chart& c);

}  // namespace fleet
