// zrnctl discover EMAIL: the stores of the e-mail address's domain, as the discovery
// service lists them.
#include "tools/zrnctl/command.h"
#include "tools/zrnctl/inputs.h"
#include "tools/zrnctl/settings_view.h"
#include "tools/zrnctl/text.h"
#include "zrn/config_manager.h"

namespace zrnctl {

void add_discover_command(CLI::App& app, cli_state& state) {
  auto* command = app.add_subcommand("discover", "List the stores of an e-mail address's domain");
  auto email = std::make_shared<std::string>();
  command->add_option("EMAIL", *email, "the user's e-mail address")->required()->check(email_address());
  command->footer("Example:\n  zrnctl discover ada@example.org");
  command->callback([&state, email] {
    run_command(state, "discover", [&](report& out) {
      settings_view::open();
      zrn_store_set stores;
      int code;
      {
        progress_note note("discovering the stores of " + *email);
        code = HlvAutoDiscoveryByEmail(to_wide(*email).c_str(), &stores);
      }
      web::json::value list = web::json::value::array();
      std::size_t i = 0;
      for (const auto& store : stores) list[i++] = web::json::value::string(to_utf8(store));
      out.fields()["email"] = web::json::value::string(*email);
      out.fields()["stores"] = list;
      if (code == 0) {
        out.line(std::to_string(stores.size()) + (stores.size() == 1 ? " store" : " stores") + " for " + *email +
                 ":");
        for (const auto& store : stores) out.line("  " + to_utf8(store));
      } else {
        out.problem("discovery failed for " + *email + ": " + code_text(code));
      }
      return out.finish(code);
    });
  });
}

}  // namespace zrnctl
