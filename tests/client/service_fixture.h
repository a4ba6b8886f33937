// One local service per test process, trusted before the first request.
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "src/util/base64.h"
#include "tools/local_service/local_service.h"
#include "zrn/cloud_config_builder.h"

namespace ZRNConfigManager::testing {

class service_test : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    hlv::local_service::trust_process_pki();
    service_ = std::make_unique<hlv::local_service::service>();
  }
  static void TearDownTestSuite() { service_.reset(); }
  void SetUp() override {
    service_->clear_scenarios();
    service_->clear_requests();
    service_->present_tls_certificate(hlv::local_service::tls_certificate::genuine);
  }

  static hlv::local_service::service& service() { return *service_; }

  // The store's configuration URI, composed as the store manager composes it.
  static web::uri store_uri(const std::string& store_url) {
    CloudConfigBuilder builder;
    builder.base_uri(service_->origin() + "/ads/root/url/")
        ->connect_timeout(1)
        ->append_path(base64url_encode(store_url))
        ->append_path("/product/tessary/os/windows")
        ->build();
    return builder.getURL();
  }

 private:
  static inline std::unique_ptr<hlv::local_service::service> service_;
};

}  // namespace ZRNConfigManager::testing
