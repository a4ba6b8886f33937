/*
 * Turns a Retry-After value into a number of seconds. Blanks around the text are dropped, a text
 * of digits alone is taken as a count, and anything else is tried as an HTTP date in three forms.
 * Each form is read strictly left to right into the same civil_time, whose ranges are checked in
 * one place before integer calendar arithmetic makes UTC seconds of it. The clock is never read
 * here: the caller's now gives both the century of a two-digit year and the point a date is
 * measured from.
 */
#include "src/store/retry_after.h"

#include <cstring>

namespace ZRNConfigManager {
namespace {

// Far beyond any polling interval, so saturating here changes no decision.
constexpr std::int64_t longest_wait = std::int64_t{1} << 40;

const char* const short_days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
const char* const long_days[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days from 1970-01-01 to the given day of the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t year, int month, int day) {
  // Years are counted from March, so that a leap day is the last day of its year; January and
  // February belong to the year before.
  year -= month <= 2;
  // Rounds down for negative years too, which keeps year_of_era within 0 to 399.
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const std::int64_t year_of_era = year - era * 400;
  // With March as month 0, (153 * m + 2) / 5 is the number of days before month m: 31 for April,
  // 61 for May.
  const std::int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const std::int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  // An era of 400 years has 146097 days. 1970-01-01 is era 4 (584388 days) and day 135080 of it,
  // 719468 together, so the subtraction makes it day 0.
  return era * 146097 + day_of_era - 719468;
}

// The month must be 1 to 12, as it indexes the table unchecked.
int days_in_month(std::int64_t year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : days[month - 1];
}

// Reads the date forms left to right; every step fails without moving on a mismatch.
class reader {
 public:
  explicit reader(const std::string& text) : text(text) {}

  bool at_end() const { return at == text.size(); }
  bool literal(const char* expected) {
    const std::size_t length = std::strlen(expected);
    // compare stops at the end of the text, so a text that is too short is a plain mismatch.
    if (text.compare(at, length, expected) != 0) return false;
    at += length;
    return true;
  }
  // Exactly `count` digits.
  bool number(int count, int* value) {
    // at never passes the end of the text, so this subtraction cannot wrap.
    if (text.size() - at < static_cast<std::size_t>(count)) return false;
    int result = 0;
    for (int i = 0; i < count; ++i) {
      const char c = text[at + i];
      if (c < '0' || c > '9') return false;
      result = result * 10 + (c - '0');
    }
    at += count;
    *value = result;
    return true;
  }
  // One of `names`; its index.
  template <std::size_t count>
  bool name(const char* const (&names)[count], int* index) {
    // A failed literal leaves the position alone, so each name is tried at the same place.
    for (std::size_t i = 0; i < count; ++i) {
      if (literal(names[i])) {
        *index = static_cast<int>(i);
        return true;
      }
    }
    return false;
  }

 private:
  // Only a reference is kept: the text must outlive the reader.
  const std::string& text;
  std::size_t at = 0;
};

struct civil_time {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

bool time_of_day(reader& in, civil_time& t) {
  return in.number(2, &t.hour) && in.literal(":") && in.number(2, &t.minute) && in.literal(":") &&
         in.number(2, &t.second);
}

// "Sun, 06 Nov 1994 08:49:37 GMT"
bool imf_fixdate(const std::string& text, civil_time& t) {
  reader in(text);
  int ignored = 0, year = 0;
  if (!(in.name(short_days, &ignored) && in.literal(", ") && in.number(2, &t.day) && in.literal(" ") &&
        in.name(months, &t.month) && in.literal(" ") && in.number(4, &year) && in.literal(" ") && time_of_day(in, t) &&
        in.literal(" GMT") && in.at_end()))
    return false;
  t.year = year;
  return true;
}

// "Sunday, 06-Nov-94 08:49:37 GMT"; a two-digit year more than 50 years ahead of `now_year`
// is the last such year in the past.
bool rfc850_date(const std::string& text, std::int64_t now_year, civil_time& t) {
  reader in(text);
  int ignored = 0, year = 0;
  if (!(in.name(long_days, &ignored) && in.literal(", ") && in.number(2, &t.day) && in.literal("-") &&
        in.name(months, &t.month) && in.literal("-") && in.number(2, &year) && in.literal(" ") && time_of_day(in, t) &&
        in.literal(" GMT") && in.at_end()))
    return false;
  // The year is first put in the century of now_year. In 2024, "94" becomes 2094, which is beyond
  // 2074 and so turns into 1994, while "30" stays 2030.
  t.year = now_year - now_year % 100 + year;
  if (t.year > now_year + 50) t.year -= 100;
  return true;
}

// "Sun Nov  6 08:49:37 1994"
bool asctime_date(const std::string& text, civil_time& t) {
  reader in(text);
  int ignored = 0, year = 0;
  if (!(in.name(short_days, &ignored) && in.literal(" ") && in.name(months, &t.month) && in.literal(" ")))
    return false;
  // The day fills two columns: a second space means that one digit follows, otherwise two digits
  // must.
  if (!(in.literal(" ") ? in.number(1, &t.day) : in.number(2, &t.day))) return false;
  if (!(in.literal(" ") && time_of_day(in, t) && in.literal(" ") && in.number(4, &year) && in.at_end())) return false;
  t.year = year;
  return true;
}

std::int64_t year_of(std::int64_t utc_seconds) {
  // Division truncates towards zero, so a time before 1970 with a part of a day left needs one day
  // less: second -1 lies in day -1.
  std::int64_t days = utc_seconds / 86400 - (utc_seconds % 86400 < 0);
  // Dividing by 366 gives a guess that the loops correct. Day 19723 (2024-01-01) gives 1970 + 53 =
  // 2023, and the first loop moves on to 2024; days before 1970 may need the second.
  std::int64_t year = 1970 + days / 366;
  while (days_from_civil(year + 1, 1, 1) <= days) ++year;
  while (days_from_civil(year, 1, 1) > days) --year;
  return year;
}

std::optional<std::int64_t> http_date(const std::string& text, std::int64_t now) {
  civil_time t;
  // A form that fails may leave some fields of t set; the next one to succeed overwrites them all.
  if (!imf_fixdate(text, t) && !rfc850_date(text, year_of(now), t) && !asctime_date(text, t)) return std::nullopt;
  ++t.month;  // the reader gives the index of the month's name
  // Second 60 is let through for a leap second and counts as the first second of the next minute.
  // The name of the weekday is not compared with the date.
  if (t.day < 1 || t.day > days_in_month(t.year, t.month) || t.hour > 23 || t.minute > 59 || t.second > 60)
    return std::nullopt;
  return days_from_civil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

std::string without_surrounding_space(const std::string& text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::optional<std::int64_t> retry_after_seconds(const std::string& header, std::int64_t now) {
  const std::string text = without_surrounding_space(header);
  if (text.empty()) return std::nullopt;
  if (text.find_first_not_of("0123456789") == std::string::npos) {
    std::int64_t seconds = 0;
    for (char digit : text) {
      seconds = seconds * 10 + (digit - '0');
      // Checked after each digit, so seconds is below the limit before every multiplication and
      // cannot overflow, however long the text is.
      if (seconds >= longest_wait) return longest_wait;
    }
    return seconds;
  }
  const std::optional<std::int64_t> at = http_date(text, now);
  if (!at) return std::nullopt;
  // For "Sun, 06 Nov 1994 08:49:37 GMT", which is 784111777, a now of 784111717 gives 60.
  return *at - now;
}

}  // namespace ZRNConfigManager
