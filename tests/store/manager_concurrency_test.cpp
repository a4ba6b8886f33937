// Several threads drive one manager at once, as forced, periodic and first-time
// synchronisations do. Run under ThreadSanitizer (label "concurrency") to catch races on
// the set of claimants.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/tracing/trace_capture.h"
#include "src/base/tracing.h"
#include "src/util/text_conversions.h"
#include "tests/support/engine_steps.h"
#include "tests/support/fake_clock/fake_clock.h"
#include "tests/support/settings_double/settings_double.h"
#include "zrn/return_codes.h"

namespace ZRNConfigManager {
namespace {

namespace store = hlv::settings_double;

// Stands in for the real manager while get_store_url runs on two threads at once. The counter is
// atomic because both threads can reach the override below at the same time.
class counting_manager : public config_store_manager {
 public:
  counting_manager() : config_store_manager(nullptr) {}
  std::atomic<int> applied{0};

 protected:
  int set_config_store_category_path(const wide_string&) override {
    ++applied;
    return 1;
  }
};

TEST(ManagerConcurrency, ClaimsStoreUrlAndPollingOverlapSafely) {
  store::reset();
  store::set_numeric(store::utf8(Settings::names::module_values), store::utf8(Settings::names::polling_interval),
                     21600000);
  store::set_string(store::utf8(Settings::names::module_values), store::utf8(Settings::names::last_sync),
                    "20240101T000000");
  // 1704067200 is 2024-01-01 00:00:00 UTC, the stored last sync, and 6 * 3600 seconds equals the
  // 21600000 ms interval. Exactly one interval has therefore passed, and the clock stays there for
  // the whole run.
  hlv::clock::set_fake_utc_seconds(1704067200 + 6 * 3600);
  hlv::tracing::capture_session capture(tracing::provider_control_guid());
  capture.enable(4, 1);

  counting_manager manager;
  constexpr int rounds = 200;
  std::atomic<int> unexpected{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        // t * rounds + i gives 0 to 199 on the first thread and 200 to 399 on the second, so no
        // two rounds note the same store URL.
        std::set<wide_string> unsaved{u"https://store" + to_wide(std::to_string(t * rounds + i)) + u".example.com:443/"};
        // Odd rounds note two claimants and even rounds one, so readers meet both a conflict and a
        // single claimant. The last round, i = 199, is odd, which fixes the final state checked
        // after the joins.
        if (i % 2 == 1) unsaved.insert(u"https://other.example.com:443/");
        store_engine::of(manager).note_unsaved_claimants(unsaved, {});
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < rounds; ++i) {
        wide_string url, message;
        int code = manager.get_store_url(url, message);
        // Which of the three codes comes back depends on timing: no_claimant before the first
        // note, then success or several_claimants. Other codes are counted here and checked once
        // after the joins.
        if (code != codes::success && code != codes::no_claimant && code != codes::several_claimants) ++unexpected;
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < rounds; ++i) {
        if (manager.can_fire_job_now() != 1) ++unexpected;
        int interval = 0;
        manager.get_polling_interval(&interval);
        // One thread keeps writing the interval while the other keeps removing it, so the job must
        // be due both with the stored value and without it.
        if (t == 0) manager.set_polling_interval(21600000);
        else manager.remove_override_polling_interval();
      }
    });
  for (std::thread& thread : threads) thread.join();

  EXPECT_EQ(unexpected.load(), 0);
  wide_string url, message;  // each thread's last set had two
  EXPECT_EQ(manager.get_store_url(url, message), codes::several_claimants);
}

}  // namespace
}  // namespace ZRNConfigManager
