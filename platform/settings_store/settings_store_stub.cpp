// Not built yet.
#include "src/outside/settings_interface.h"

namespace Settings {
// Completes the nested type ahead of the constructor and destructor, so the defaulted destructor
// is compiled where the type is whole.
struct SettingsInterface::implementation {};
// Null is enough here because no method body in this file reads impl_.
SettingsInterface::SettingsInterface() : impl_(nullptr) {}
SettingsInterface::~SettingsInterface() = default;
// The local static is initialised once, at the first call, even when threads race to it; later
// calls return the same pointer. The object is not deleted here, so the pointer stays usable while
// other statics are destroyed at exit.
SettingsInterface* SettingsInterface::GetSettingsSharedObject() { static auto* s = new SettingsInterface; return s; }
// The 1 returned here is none of the values in codes: describe(1) gives "unknown", and it equals
// neither success (0) nor not_found (9).
int SettingsInterface::InitSettingsOrder(unsigned int) { return 1; }
// The output pointer is not touched, so a caller's flag set to true beforehand is still true
// afterwards.
int SettingsInterface::GetFeatureFlag(wide_string, bool*) { return 1; }
int SettingsInterface::GetFeatureFlagWithoutLD(wide_string, bool*) { return 1; }
int SettingsInterface::GetString(unsigned int, wide_string, wide_string, wide_string*) { return 1; }
int SettingsInterface::SetString(unsigned int, unsigned int, wide_string, wide_string, wide_string) { return 1; }
int SettingsInterface::GetNumeric(unsigned int, wide_string, wide_string, int*) { return 1; }
int SettingsInterface::SetNumeric(unsigned int, unsigned int, wide_string, wide_string, int) { return 1; }
int SettingsInterface::RemoveNumeric(unsigned int, unsigned int, wide_string, wide_string) { return 1; }
int SettingsInterface::GetSubPathCount(unsigned int, wide_string, int*) { return 1; }
int SettingsInterface::GetSubPath(unsigned int, wide_string, int, wide_string*) { return 1; }
int SettingsInterface::GetBoolean(unsigned int, wide_string, wide_string, bool*, unsigned int) { return 1; }
int SettingsInterface::AddBlockToList(unsigned int, unsigned int, wide_string, wide_string, unsigned int, wide_string) { return 1; }
int SettingsInterface::SetSignature(unsigned int, wide_string, wide_string) { return 1; }
int SettingsInterface::RemoveBlocks(unsigned int, wide_string) { return 1; }
int SettingsInterface::GetPathMapping(unsigned int, int, wide_string*) { return 1; }
int SettingsInterface::SetPathMapping(unsigned int, int, wide_string) { return 1; }
int SettingsInterface::ResetPathMapping(unsigned int) { return 1; }
int SettingsInterface::GetPublicKey(unsigned int, wide_string*) { return 1; }
int SettingsInterface::SetPublicKey(unsigned int, wide_string) { return 1; }
}  // namespace Settings
namespace Settings {
// The vector is neither cleared nor filled: one passed in with three records still holds three.
int SettingsInterface::ListBlocks(std::vector<BlockRecord>*) { return 1; }
int SettingsInterface::GetBlock(wide_string, wide_string, BlockRecord*) { return 1; }
int SettingsInterface::ListPathMappings(std::vector<std::pair<int, wide_string>>*) { return 1; }
int SettingsInterface::SetFeatureFlag(wide_string, bool) { return 1; }
int SettingsInterface::GetStorePath(std::string*) { return 1; }
}  // namespace Settings
