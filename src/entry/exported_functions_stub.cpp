// Not built yet: the plain exported functions report an internal failure.
#include "zrn/config_manager.h"

extern "C" {
// The parameters are unnamed because none is read. Nothing is written through the output pointers
// either, so a caller's sets, maps and buffers keep what they held.
int HlvAutoDiscoveryByEmail(const zrn_wchar*, zrn_store_set*) { return 1; }
int HlvBootstrapConfigStoreByEmail(const zrn_wchar*, zrn_store_map*) { return 1; }
int HlvBootstrapConfigStoreByEmailForCSharp(const zrn_wchar*, int, const zrn_wchar* const*, int*) { return 1; }
int HlvBootstrapConfigStoreByStore(const zrn_wchar*) { return 1; }
int HlvGetStoreURL(zrn_wchar*, int, zrn_wchar*, int) { return 1; }
int HlvSyncAppConfigSettings(zrn_store_set*) { return 1; }
// A function that returns an object reports the failure as null, having no code to give.
zrn_ftu_processor* _initialiseInterfaceObject(void) { return nullptr; }
int HlvForceSync(int, const zrn_wchar* const*) { return 1; }
int HlvGetLastSync(zrn_wchar*, int) { return 1; }
int HlvGetPollingInterval(int*) { return 1; }
int HlvOverridePollingInterval(long) { return 1; }
int HlvRemoveOverridePollingInterval(void) { return 1; }
// With no result to carry a failure, this call and the next simply have no effect.
void HlvSetupUpdateProcessor(void) {}
void HlvTeardownUpdateProcessor(void) {}
zrn_config_manager* _initialiseConfigManagerObject(void) { return nullptr; }
}
