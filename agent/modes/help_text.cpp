/*
 * Builds the usage texts for the program and for its two commands as raw string literals, printed
 * as they stand here, line breaks included. Much of what they say is decided in other code, such
 * as the step names, the time limit and the exit statuses, and nothing ties the two together: a
 * change there needs the same change here.
 */
#include "agent/modes/help_text.hpp"

#include "agent/editor/initialize.hpp"

namespace ostrel {

// The order of sources given for each setting is a promise to the person reading it. For --setup,
// the lookups in run_setup have to keep to it: the flag first, then the variable, then what is
// typed.
std::string help_text() {
  // The first piece is made a std::string so that + joins text; two bare literals cannot be added.
  // The raw string starts right after its parenthesis, so its first words stay on the version's
  // line.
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

// The list in parentheses repeats the names and order of check_steps(), and the 10 seconds repeat
// step_limit. A closing parenthesis directly followed by a double quote would end the literal
// early, so keep the two apart when editing.
std::string check_help() {
  return R"(usage: ostrel-acp --check [--json] [--url URL] [--config PATH] [--agent NAME]

Walks the way to the switchboard with the settings an editor's run would use, one step at a time
(settings, proxy, address, connection, tls, sign-in, agents, runners, stream), and says for each
whether it is ok, a warning or failed, and what to do. Every network step has its own 10-second
limit. The token and a proxy's credentials are never shown.

  --json          one JSON object instead of lines
  --url URL       the switchboard's address, as for the editor's run
  --config PATH   the settings file to read
  --agent NAME    the default agent to look for

Exit status: 0 when nothing failed, 1 when a step failed, 2 for a usage error.
Flags take their value as the next argument or after "=" (--url=https://...).
)";
}

// Status 2 is usage_error_status, and 1 is what run_setup returns through failed(). The rule for
// runs without a terminal is split in two: read_setup_token picks the token's source, and
// run_setup refuses a missing address.
std::string setup_help() {
  return R"(usage: ostrel-acp --setup [--url URL] [--config PATH]

Asks for the switchboard's address (a bare host is taken as https://; the saved one is offered),
checks that it can be reached, asks for your person token (not shown as you type; your
switchboard issues it, and `ostrel rotate` there makes a new one), signs in with them, and only
when that works saves them in your own settings file
($XDG_CONFIG_HOME/ostrel/settings.json or ~/.config/ostrel/settings.json;
%APPDATA%\ostrel\settings.json on Windows), which the program reads wherever it is started.
Prints the editor entry to paste.

  --url URL       the switchboard's address (else OSTREL_URL, else asked)
  --config PATH   another settings file to write (the editor entry then names it)

Without a terminal the token is OSTREL_TOKEN or else the first line of standard input, and the
address must be given.
Exit status: 0 when saved, 1 when nothing was saved, 2 for a usage error.
)";
}

}  // namespace ostrel
