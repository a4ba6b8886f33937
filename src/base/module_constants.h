// Texts shared by several parts of the module.
#pragma once

#include <mutex>
#include <string>

#include "zrn/wide_text.h"

namespace ZRNConfigManager {

// Reported by get_store_url when more than one store claims the app settings.
extern const wide_string conflict_message;
// Where a request builder points before a factory gives it a base (development service).
extern const std::string default_base_uri;

// Created while the module loads; they guard creation of the two facades. Never destroyed.
extern std::mutex* ftu_creation_mutex;
extern std::mutex* config_manager_creation_mutex;

}  // namespace ZRNConfigManager
