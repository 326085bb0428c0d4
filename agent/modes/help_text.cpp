#include "agent/modes/help_text.hpp"

#include "agent/editor/initialize.hpp"

namespace ostrel {

std::string help_text() {
  return std::string("ostrel-acp ") + program_version +
         R"( - the agent a code editor starts to chat with your organisation's
agents on the Ostrel switchboard.

An editor starts it with no arguments and speaks the Agent Client Protocol with it on standard
input and output (JSON-RPC, one message per line). Run by hand without arguments, it waits for
those messages.

Commands (the first argument):
  --setup [--url URL] [--config PATH]
      asks for the switchboard's address and your token, signs in with them, saves them in your
      own settings file (or the one --config names) and prints the editor entry to paste
  --check [--json] [--url URL] [--config PATH] [--agent NAME]
      walks the way to the switchboard step by step and says which step fails and what to do;
      exit status 0 when nothing failed, 1 when a step failed
  --version   prints the version
  --help      prints this text

Settings, each from the first source that has it:
  settings file   --config PATH, OSTREL_CONFIG, else .ostrel.json in the working directory,
                  else your own: $XDG_CONFIG_HOME/ostrel/settings.json or
                  ~/.config/ostrel/settings.json (%APPDATA%\ostrel\settings.json on Windows),
                  the one --setup writes
  address         --url URL, OSTREL_URL, the file's "url"
  token           OSTREL_TOKEN, the file's "person_token" (never on the command line)
  default agent   --agent NAME, OSTREL_AGENT, the file's "agent"
An empty variable counts as unset. Proxies come from https_proxy, http_proxy, all_proxy and
no_proxy (or their upper-case names).

More in README.md, beside the program in its release archive.
)";
}

}  // namespace ostrel
