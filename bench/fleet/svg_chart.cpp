/*
 * Draws the chart as SVG text in memory, then writes it to the file in one go. The series are
 * scanned first for the shortest length and the largest value, which fix the two mappings, x for
 * minutes and y for requests, that place the shading, grid, reference line and series alike. SVG
 * paints in document order, so the shading comes first, the data lies over the grid and the frame
 * comes last.
 */
#include "bench/fleet/svg_chart.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace fleet {
namespace {

constexpr double width = 960, height = 420;
// The margins leave a plot of 870 by 330 units, with room for the title above and the axis labels
// to the left and below.
constexpr double left = 70, right = 20, top = 40, bottom = 50;

std::string number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", value);
  return text;
}

// Quotes are left as they are, which is enough for text between tags but not for an attribute's
// value.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '<') out += "&lt;";
    else if (c == '>') out += "&gt;";
    else if (c == '&') out += "&amp;";
    else out += c;
  }
  return out;
}

}  // namespace

bool write_svg(const std::string& path, const chart& c) {
  std::size_t end = c.series.empty() ? 0 : c.series.front().per_minute->size();
  // Starts at 1 so that the logarithm below is never negative, even with no series or nothing but
  // zeros. The whole of a series counts, including minutes before first_minute.
  std::uint32_t largest = 1;
  for (const chart_series& s : c.series) {
    end = std::min(end, s.per_minute->size());
    for (std::uint32_t v : *s.per_minute) largest = std::max(largest, v);
  }
  const double first = static_cast<double>(c.first_minute);
  // At least one minute, as x divides by it: the chart may have no series, or begin at or after
  // the shortest one's end.
  const double span = std::max(static_cast<double>(end) - first, 1.0);
  // Rounded up to a whole power of ten: a largest value of 2500 gives 4 decades, a scale up to
  // 10000, on which 100 lies at 40 + 330 * (1 - 2/4) = 205. The minimum of 1 keeps y from dividing
  // by zero when the largest value is 1.
  const int decades = std::max(1, static_cast<int>(std::ceil(std::log10(static_cast<double>(largest)))));
  const double plot_w = width - left - right, plot_h = height - top - bottom;
  const auto x = [&](double minute) { return left + plot_w * (minute - first) / span; };
  // A minute without requests sits on the axis, as if it had one.
  const auto y = [&](double value) { return top + plot_h * (1 - std::log10(std::max(value, 1.0)) / decades); };

  std::ostringstream svg;
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height
      << "\" viewBox=\"0 0 " << width << ' ' << height << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
      << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
      << "<text x=\"" << left << "\" y=\"22\" font-size=\"14\">" << escaped(c.title) << "</text>\n";
  for (const shaded_span& s : c.shaded) {
    const double from = x(static_cast<double>(s.from_minute)), to = x(static_cast<double>(s.to_minute));
    svg << "<rect x=\"" << number(from) << "\" y=\"" << top << "\" width=\"" << number(to - from) << "\" height=\""
        << plot_h << "\" fill=\"#ead7d7\" fill-opacity=\"0.7\"/>\n"
        << "<text x=\"" << number(from + 3) << "\" y=\"" << number(top + plot_h - 8) << "\" fill=\"#a33\">"
        << escaped(s.label) << "</text>\n";
  }
  // Decade 0 falls on the bottom axis and the last one on the top edge. The exponent is a smaller,
  // raised tspan after the 10.
  for (int d = 0; d <= decades; ++d) {
    const double level = y(std::pow(10.0, d));
    svg << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << number(level) << "\" y2=\""
        << number(level) << "\" stroke=\"#ddd\"/>\n"
        << "<text x=\"" << left - 6 << "\" y=\"" << number(level + 4)
        << "\" text-anchor=\"end\">10<tspan dy=\"-5\" font-size=\"9\">" << d << "</tspan></text>\n";
  }
  // Hours counted from zero_minute, at whole hours of that count.
  const auto hour_of = [&](std::int64_t minute) { return (minute - c.zero_minute) / 60.0; };
  // Rounded inwards so that labels stay within the shown minutes. Hours before zero_minute come
  // out negative: with zero_minute 90 and first_minute 0, the first label is -1 h, at minute 30.
  const std::int64_t first_hour = static_cast<std::int64_t>(std::ceil(hour_of(c.first_minute)));
  const std::int64_t last_hour = static_cast<std::int64_t>(std::floor(hour_of(static_cast<std::int64_t>(end))));
  // Thins out the labels on long charts: 30 hours are labelled every 4, 12 hours every 2, 8 hours
  // or fewer every hour. Counting starts at first_hour, so with a wider step 0 h itself may go
  // unlabelled.
  const std::int64_t step = last_hour - first_hour > 24 ? 4 : last_hour - first_hour > 8 ? 2 : 1;
  for (std::int64_t h = first_hour; h <= last_hour; h += step)
    svg << "<text x=\"" << number(x(static_cast<double>(c.zero_minute + h * 60))) << "\" y=\"" << height - bottom + 18
        << "\" text-anchor=\"middle\">" << h << " h</text>\n";
  svg << "<text x=\"" << left + plot_w / 2 << "\" y=\"" << height - 10 << "\" text-anchor=\"middle\">"
      << escaped(c.time_label) << "</text>\n"
      << "<text transform=\"translate(16 " << top + plot_h / 2
      << ") rotate(-90)\" text-anchor=\"middle\">requests a minute</text>\n";
  // A level of 0, the default, means no reference line.
  if (c.reference_level > 0) {
    const double level = y(c.reference_level);
    svg << "<line x1=\"" << left << "\" x2=\"" << width - right << "\" y1=\"" << number(level) << "\" y2=\""
        << number(level) << "\" stroke=\"#555\" stroke-dasharray=\"6 4\"/>\n"
        << "<text x=\"" << width - right - 4 << "\" y=\"" << number(level - 4)
        << "\" text-anchor=\"end\" fill=\"#555\">" << escaped(c.reference_label) << "</text>\n";
  }
  // The legend runs down the top right corner inside the plot, one name per series in its line's
  // colour, 16 units apart.
  double legend_y = top + 16;
  for (const chart_series& s : c.series) {
    svg << "<polyline fill=\"none\" stroke=\"" << s.colour << "\" stroke-width=\"1\" points=\"";
    // first_minute must not be negative: the cast would turn it into a huge index and the line
    // would have no points. Ending at the shortest series keeps the index valid for the others.
    for (std::size_t m = static_cast<std::size_t>(c.first_minute); m < end; ++m)
      svg << number(x(static_cast<double>(m))) << ',' << number(y((*s.per_minute)[m])) << ' ';
    svg << "\"/>\n"
        << "<text x=\"" << width - right - 8 << "\" y=\"" << legend_y << "\" text-anchor=\"end\" fill=\"" << s.colour
        << "\">" << escaped(s.name) << "</text>\n";
    legend_y += 16;
  }
  svg << "<rect x=\"" << left << "\" y=\"" << top << "\" width=\"" << plot_w << "\" height=\"" << plot_h
      << "\" fill=\"none\" stroke=\"#333\"/>\n</svg>\n";

  std::ofstream out(path, std::ios::binary);
  out << svg.str();
  // A failed open leaves the stream in a failed state that the write does not clear, so this one
  // test covers both.
  return static_cast<bool>(out);
}

}  // namespace fleet
