// Discovery answers of every shape, as fuzzing sent them: the list comes back when it is
// there and JSON null otherwise, and no shape makes the lookup throw.
#include <gtest/gtest.h>

#include "tests/store_operations/canned_requester.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/config_store_manager.h"

namespace ZRNConfigManager {
namespace {

TEST(extract_store_urls, gives_the_list_or_null_for_answers_of_any_shape) {
  hlv::settings_double::reset();
  store_test::canned_requester requester;
  config_store_manager manager{&requester};
  const struct {
    const char16_t* body;
    const char* expected;  // serialised result
  } rows[] = {
      {u"{\"tessary\":{\"serviceUrls\":[{\"url\":\"https://a\"}]}}", "[{\"url\":\"https://a\"}]"},
      {u"{\"tessary\":{\"serviceUrls\":\"https://a\"}}", "\"https://a\""},
      {u"{\"tessary\":{}}", "null"},
      {u"{}", "null"},
      {u"\"tessary\"", "null"},
      {u"[{\"tessary\":{}}]", "null"},
      {u"42", "null"},
      {u"{\"tessary\":[1]}", "null"},
      {u"{\"tessary\":\"serviceUrls\"}", "null"},
      {u"{\"tessary\":true}", "null"},
      {u"not json", "null"},
  };
  for (const auto& row : rows) {
    payload answer(row.body, u"");
    web::json::value urls;
    ASSERT_NO_THROW(urls = manager.extract_store_urls(answer));
    EXPECT_EQ(urls.serialize(), row.expected);
  }
}

}  // namespace
}  // namespace ZRNConfigManager
