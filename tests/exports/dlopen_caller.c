/* Loads the built library as a plain C caller would, resolves all 16 exported functions by
 * name and calls the ones that need no service. Usage: dlopen_caller <library>. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <uchar.h>
#include <unistd.h>

#include "zrn/config_manager.h"

static int failures = 0;

#define CHECK(condition)                                                \
  do {                                                                  \
    if (!(condition)) {                                                 \
      fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
      ++failures;                                                       \
    }                                                                   \
  } while (0)

static void* resolve(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (symbol == NULL) {
    fprintf(stderr, "missing export %s\n", name);
    ++failures;
  }
  return symbol;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s <library>\n", argv[0]);
    return 2;
  }
  /* The module's settings and staging switch live in a folder of this run only. */
  const char* temporary = getenv("TMPDIR");
  char folder[4096];
  snprintf(folder, sizeof folder, "%s/zrn-dlopen-XXXXXX", temporary != NULL && *temporary ? temporary : "/tmp");
  if (mkdtemp(folder) == NULL) return 2;
  char settings[sizeof folder + 32], registry[sizeof folder + 32], journal[sizeof folder + 64];
  snprintf(settings, sizeof settings, "%s/settings.db", folder);
  snprintf(registry, sizeof registry, "%s/machine.reg", folder);
  setenv("HLV_SETTINGS_STORE", settings, 1);
  setenv("HLV_MACHINE_REGISTRY", registry, 1);

  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "dlopen: %s\n", dlerror());
    return 1;
  }

  static const char* const names[] = {
      "HlvAutoDiscoveryByEmail",   "HlvBootstrapConfigStoreByEmail", "HlvBootstrapConfigStoreByEmailForCSharp",
      "HlvBootstrapConfigStoreByStore", "HlvGetStoreURL",           "HlvSyncAppConfigSettings",
      "_initialiseInterfaceObject", "HlvForceSync",                  "HlvGetLastSync",
      "HlvGetPollingInterval",     "HlvOverridePollingInterval",     "HlvRemoveOverridePollingInterval",
      "HlvSetupUpdateProcessor",   "HlvTeardownUpdateProcessor",     "_initialiseConfigManagerObject",
      "HlvGetStoreOutcomes"};
  for (size_t i = 0; i < sizeof names / sizeof names[0]; ++i) resolve(library, names[i]);
  CHECK(dlsym(library, "_initialiseInterfaceObject@0") == NULL);

  zrn_ftu_processor* (*init_ftu)(void) = (zrn_ftu_processor * (*)(void)) resolve(library, "_initialiseInterfaceObject");
  zrn_config_manager* (*init_manager)(void) =
      (zrn_config_manager * (*)(void)) resolve(library, "_initialiseConfigManagerObject");
  int (*get_store_url)(zrn_wchar*, int, zrn_wchar*, int) =
      (int (*)(zrn_wchar*, int, zrn_wchar*, int))resolve(library, "HlvGetStoreURL");
  int (*get_interval)(int*) = (int (*)(int*))resolve(library, "HlvGetPollingInterval");
  int (*force_sync)(int, const zrn_wchar* const*) = (int (*)(int, const zrn_wchar* const*))resolve(library, "HlvForceSync");
  int (*by_store)(const zrn_wchar*) = (int (*)(const zrn_wchar*))resolve(library, "HlvBootstrapConfigStoreByStore");
  void (*setup)(void) = (void (*)(void))resolve(library, "HlvSetupUpdateProcessor");
  void (*teardown)(void) = (void (*)(void))resolve(library, "HlvTeardownUpdateProcessor");
  int (*get_outcomes)(zrn_wchar*, int) = (int (*)(zrn_wchar*, int))resolve(library, "HlvGetStoreOutcomes");
  if (failures != 0) return 1;

  zrn_ftu_processor* ftu = init_ftu();
  zrn_config_manager* manager = init_manager();
  CHECK(ftu != NULL);
  CHECK(manager != NULL);
  CHECK(init_ftu() == ftu);
  CHECK(init_manager() == manager);
  CHECK((void*)ftu != (void*)manager);

  CHECK(get_store_url(NULL, 0, NULL, 0) == 1);
  CHECK(get_interval(NULL) == 1);
  CHECK(force_sync(1, NULL) == 1);
  CHECK(by_store(NULL) == 1);
  zrn_wchar outcomes[4096];
  const int needed = -get_outcomes(NULL, 0); /* the size query: the capacity needed, negated */
  CHECK(needed > 1 && needed <= 4096);
  CHECK(get_outcomes(outcomes, 1) == -needed && outcomes[0] == 0);
  CHECK(get_outcomes(outcomes, needed) == 0 && outcomes[0] == u'{');

  teardown();
  setup();
  setup();
  teardown(); /* returns at once: the timer does not sleep out its minute */

  remove(settings);
  remove(registry);
  snprintf(journal, sizeof journal, "%s-wal", settings);
  remove(journal);
  snprintf(journal, sizeof journal, "%s-shm", settings);
  remove(journal);
  rmdir(folder);
  if (failures == 0) puts("all 16 exports resolved and answered");
  return failures == 0 ? 0 : 1;
}
