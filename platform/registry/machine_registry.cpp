#include "src/outside/machine_registry.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>

namespace hlv::registry {
namespace {

// The switch file is a few lines; anything much larger is not one, and reading it before
// every fetch would be a cost nobody asked for.
constexpr std::streamoff largest_file = 1 << 20;

// Stands in for every character that is not ASCII, so such names never match ours.
constexpr char not_ascii = '\x1A';

bool read_whole_file(const std::string& path, std::string* bytes) {
  std::ifstream file(path, std::ios::binary | std::ios::ate);
  if (!file) return false;
  std::streamoff size = file.tellg();
  if (size < 0 || size > largest_file) return false;
  bytes->resize(static_cast<std::size_t>(size));
  file.seekg(0);
  return static_cast<bool>(file.read(bytes->data(), size));
}

// The registry editor writes UTF-16LE with a byte-order mark; hand-written files are
// usually UTF-8. Only ASCII matters for the names and the dword data we look for.
std::string ascii_text(const std::string& bytes) {
  if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE') {
    std::string text;
    text.reserve(bytes.size() / 2);
    for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
      unsigned unit = static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8;
      text += unit < 0x80 ? static_cast<char>(unit) : not_ascii;
    }
    return text;
  }
  std::string_view text(bytes);
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  std::string result(text);
  for (char& c : result)
    if (static_cast<unsigned char>(c) >= 0x80) c = not_ascii;
  return result;
}

std::string_view trim(std::string_view text) {
  const char* blanks = " \t\r\f\v";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool same_name(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// A trailing backslash names the same key.
std::string_view key_without_trailing_separator(std::string_view key) {
  while (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  return key;
}

// `line` is "[<key>]"; a "[-<key>]" section deletes the key and so never matches.
bool is_section_of(std::string_view line, std::string_view wanted_key) {
  if (line.size() < 2 || line.back() != ']') return false;
  std::string_view key = trim(line.substr(1, line.size() - 2));
  return same_name(key_without_trailing_separator(key), key_without_trailing_separator(wanted_key));
}

// Splits `"name"=data`, undoing the \\ and \" escapes of the name. False for any other line
// (the default value "@=", continuation lines of hex data, stray text).
bool split_value_line(std::string_view line, std::string* name, std::string_view* data) {
  if (line.empty() || line.front() != '"') return false;
  name->clear();
  std::size_t i = 1;
  for (; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) ++i;
    *name += line[i];
  }
  if (i >= line.size()) return false;
  std::string_view rest = trim(line.substr(i + 1));
  if (rest.empty() || rest.front() != '=') return false;
  *data = trim(rest.substr(1));
  return true;
}

// "dword:" and one to eight hex digits, optionally followed by a comment.
bool parse_dword(std::string_view data, std::uint32_t* value) {
  constexpr std::string_view prefix = "dword:";
  if (data.size() < prefix.size() || !same_name(data.substr(0, prefix.size()), prefix)) return false;
  data.remove_prefix(prefix.size());
  std::uint32_t number = 0;
  std::size_t digits = 0;
  for (; digits < data.size(); ++digits) {
    char c = data[digits];
    unsigned digit;
    if (c >= '0' && c <= '9') digit = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f') digit = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') digit = static_cast<unsigned>(c - 'A' + 10);
    else break;
    number = number << 4 | digit;
  }
  if (digits == 0 || digits > 8) return false;
  std::string_view rest = trim(data.substr(digits));
  if (!rest.empty() && rest.front() != ';') return false;
  *value = number;
  return true;
}

}  // namespace

std::string machine_registry_file() {
  const char* path = std::getenv("HLV_MACHINE_REGISTRY");
  return path != nullptr && *path != '\0' ? path : ZRN_DEFAULT_MACHINE_REGISTRY;
}

int read_machine_dword(const std::string& key_path, const std::string& value_name, std::uint32_t* value) {
  std::string bytes;
  if (!read_whole_file(machine_registry_file(), &bytes)) return read_not_found;
  const std::string text = ascii_text(bytes);
  const std::string wanted_key = "HKEY_LOCAL_MACHINE\\" + key_path;

  int result = read_not_found;
  std::uint32_t found = 0;
  bool in_section = false;
  std::string name;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line = trim(std::string_view(text).substr(start, end - start));
    start = end + 1;
    if (line.empty() || line.front() == ';') continue;
    if (line.front() == '[') {
      in_section = is_section_of(line, wanted_key);
      continue;
    }
    std::string_view data;
    if (!in_section || !split_value_line(line, &name, &data) || !same_name(name, value_name)) continue;
    // A later line for the same value replaces an earlier one; "-" deletes it.
    if (data == "-") result = read_not_found;
    else if (parse_dword(data, &found)) result = read_success;
    else result = read_unsupported_type;
  }
  if (result == read_success) *value = found;
  return result;
}

}  // namespace hlv::registry
