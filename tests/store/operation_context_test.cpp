// A context serves one operation: an operation started on a context whose operation has
// ended is a bug of the module, refused before it reads the settings store or asks the
// service (and asserted in debug builds).
#include <gtest/gtest.h>

#include "tests/support/canned_requester.h"
#include "tests/support/engine_steps.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;

class OperationContext : public ::testing::Test {
 protected:
  void SetUp() override {
    store::reset();
    store::set_feature_flag("configManagerEnabled", true);
    context.finish(codes::success);
    store::clear_calls();
  }
  store_test::canned_requester requester;
  config_store_manager manager{&requester};
  store_engine& engine = store_engine::of(manager);
  step_context context;
};

#ifdef NDEBUG
TEST_F(OperationContext, AnEndedContextRefusesEveryOperation) {
  std::set<wide_string> stores{u"https://a.example:443"};
  std::map<wide_string, int> by_email{{u"https://a.example:443", 0}};
  EXPECT_EQ(engine.bootstrap_config_store_by_store(context, u"https://a.example:443"), codes::bad_argument);
  EXPECT_EQ(engine.bootstrap_config_store_by_email(context, u"user@a.example", &by_email), codes::bad_argument);
  EXPECT_EQ(engine.auto_discovery_by_email(context, u"user@a.example", &stores), codes::bad_argument);
  EXPECT_EQ(engine.bootstrap_config_store(context, &stores), codes::bad_argument);
  EXPECT_EQ(engine.bootstrap_config_store(context), codes::bad_argument);
  EXPECT_EQ(engine.run_periodic_sync(context), codes::bad_argument);
  EXPECT_TRUE(store::calls().empty());
  EXPECT_TRUE(requester.uris().empty());
}
#else
TEST_F(OperationContext, AnEndedContextIsAssertedInDebugBuilds) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(engine.bootstrap_config_store_by_store(context, u"https://a.example:443"), "reused");
}
#endif

}  // namespace
}  // namespace ZRNConfigManager
