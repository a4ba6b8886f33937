#include "tools/zrnctl/command.h"

#include "tools/zrnctl/errors.h"

namespace zrnctl {

void run_command(cli_state& state, const std::string& command, const std::function<int(report&)>& body) {
  report out(state.json, command);
  try {
    state.status = body(out);
  } catch (const usage_error& e) {
    state.status = out.fail(usage_status, e.what());
  } catch (const unavailable_error& e) {
    state.status = out.fail(unavailable_status, std::string(e.what()) + "; update the build and try again");
  } catch (const std::exception& e) {
    state.status = out.fail(unavailable_status, std::string("unexpected failure: ") + e.what() +
                                                    "; run again with HLV_TRACE=level=4,file=PATH and read it with 'zrnctl trace PATH'");
  }
}

}  // namespace zrnctl
