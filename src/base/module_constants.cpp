/*
 * Gives the shared texts their values and starts both mutex pointers as null; they must be set
 * before anything locks through them.
 */
#include "src/base/module_constants.h"

namespace ZRNConfigManager {

const wide_string conflict_message =
    u"Multiple stores are attempting to configure your app settings. Applying default settings.";
const std::string default_base_uri = "http://" ZRN_DEVELOPMENT_HOST ":5001/ads/root/url/";

std::mutex* ftu_creation_mutex = nullptr;
std::mutex* config_manager_creation_mutex = nullptr;

}  // namespace ZRNConfigManager
