// A client process of the module and nothing else, as a client application would run it:
//   bench_sync_client              reads store URLs (ASCII, one a line) from standard input,
//                                  synchronises them with HlvForceSync and prints the code;
//   bench_sync_client --email ADDRESS
//                                  discovers the address's stores and bootstraps them
//                                  (HlvAutoDiscoveryByEmail, HlvBootstrapConfigStoreByEmail),
//                                  printing each call's code on a line of its own.
// bench/client_memory.sh runs it under /usr/bin/time and bench_fresh_process times it, each
// against the local service in a process of its own.
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "zrn/config_manager.h"

namespace {

int synchronise_standard_input() {
  std::vector<std::u16string> urls;
  for (std::string line; std::getline(std::cin, line);)
    if (!line.empty()) urls.emplace_back(line.begin(), line.end());
  std::vector<const zrn_wchar*> pointers;
  for (const std::u16string& url : urls) pointers.push_back(url.c_str());
  std::cout << HlvForceSync(static_cast<int>(pointers.size()), pointers.data()) << "\n";
  return 0;
}

int bootstrap_by_email(const std::string& address) {
  const std::u16string email(address.begin(), address.end());
  zrn_store_set found;
  const int discovered = HlvAutoDiscoveryByEmail(email.c_str(), &found);
  std::cout << discovered << "\n";
  if (discovered != 0) return 0;
  zrn_store_map stores;
  for (const ZRNConfigManager::wide_string& url : found) stores[url] = 0;
  std::cout << HlvBootstrapConfigStoreByEmail(email.c_str(), &stores) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--email") == 0) return bootstrap_by_email(argv[2]);
  if (argc != 1) {
    std::cerr << "usage: bench_sync_client [--email ADDRESS] (store URLs on standard input without it)\n";
    return 2;
  }
  return synchronise_standard_input();
}
