// A client process of the module and nothing else, for the memory figures of bench/run.sh:
// reads store URLs (ASCII, one a line) from standard input, synchronises them with
// HlvForceSync as a client application would, and prints the code.
// bench/client_memory.sh runs it under /usr/bin/time against the local service, which
// runs in a process of its own.
#include <iostream>
#include <string>
#include <vector>

#include "zrn/config_manager.h"

int main() {
  std::vector<std::u16string> urls;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) urls.emplace_back(line.begin(), line.end());
  std::vector<const zrn_wchar*> pointers;
  for (const std::u16string& url : urls) pointers.push_back(url.c_str());
  std::cout << HlvForceSync(static_cast<int>(pointers.size()), pointers.data()) << "\n";
  return 0;
}
