#include "tools/zrnctl/command.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "tools/zrnctl/errors.h"

namespace zrnctl {
namespace {

// The module and the settings store read these when they first need them, which is after
// this: the options reach them as the environment variables would.
void apply_global_options(const cli_state& state) {
  if (!state.settings_store.empty()) setenv("HLV_SETTINGS_STORE", state.settings_store.c_str(), 1);
  if (state.timeout > 0) {
    // The whole request, connection included: the connection's own deadline cannot outlast it.
    const std::string milliseconds = std::to_string(std::max(1L, std::lround(state.timeout * 1000)));
    setenv("HLV_REQUEST_TIMEOUT_MS", milliseconds.c_str(), 1);
  }
}

}  // namespace

void run_command(cli_state& state, const std::string& command, const std::function<int(report&)>& body) {
  report out(state.json, command);
  try {
    apply_global_options(state);
    state.status = body(out);
  } catch (const usage_error& e) {
    state.status = out.fail(usage_status, e.what());
  } catch (const command_failure& e) {
    state.status = out.fail(e.status(), e.what());
  } catch (const unavailable_error& e) {
    state.status = out.fail(unavailable_status, std::string(e.what()) + "; update the build and try again");
  } catch (const std::exception& e) {
    state.status = out.fail(unavailable_status, std::string("unexpected failure: ") + e.what() +
                                                    "; run again with HLV_TRACE=level=4,file=PATH and read it with 'zrnctl trace PATH'");
  }
}

}  // namespace zrnctl
