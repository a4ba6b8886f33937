#include "src/util/store_blocks.h"

#include "src/outside/settings_interface.h"
#include "src/util/base64.h"
#include "src/util/store_url.h"

namespace ZRNConfigManager {

std::string block_name_of(const std::string& utf8_store_url) { return base64_encode(utf8_store_url); }

std::string saved_block_name(const std::string& utf8_store_url) {
  return block_name_of(without_double_quotes(utf8_store_url));
}

std::string store_url_of_block(const std::string& block_name) { return base64_decode(block_name); }

wide_string mapped_block_path(const wide_string& block_name) {
  const wide_string list = Settings::names::store_block_list;
  return list.substr(1) + u'\\' + block_name;
}

wide_string store_product_path(const wide_string& block_name) {
  const wide_string list = Settings::names::store_block_list;
  return list + u'\\' + block_name + u'\\' + Settings::names::product_section + u'\\';
}

}  // namespace ZRNConfigManager
