/*
 * Runs setup from its arguments to the printed editor entry. It settles which file to write and
 * reads the old one, finds the address, walks the network steps up to "tls", and only then takes
 * the token and walks on to "sign-in". `traced` gathers the settings and where each came from, and
 * both walks are given it. The file is written after both walks have passed, so each earlier
 * return leaves it as it was.
 */
#include "agent/modes/setup_mode.hpp"

#include "agent/modes/check_report.hpp"
#include "agent/modes/check_run.hpp"
#include "agent/modes/help_text.hpp"
#include "agent/modes/mode.hpp"
#include "agent/modes/setup_file.hpp"
#include "agent/modes/setup_input.hpp"
#include "agent/modes/setup_token.hpp"
#include "platform/console.hpp"
#include "platform/link_target.hpp"
#include "platform/private_file.hpp"
#include "platform/process_text.hpp"
#include "platform/small_file.hpp"
#include "platform/terminal.hpp"
#include "platform/user_places.hpp"
#include "sdk/text/server_url.hpp"

#include <filesystem>
#include <ranges>

namespace ostrel {
namespace {

constexpr std::string_view usage = "usage: ostrel-acp --setup [--url URL] [--config PATH]\n";

int usage_error(const std::string& why) {
  platform::write_prompt("ostrel-acp --setup: " + why + "\n" + std::string(usage));
  return usage_error_status;
}

int failed(const std::string& why) {
  platform::write_standard_output("ostrel-acp --setup: " + why + "\n");
  return 1;
}

// A failed read and the end of input both come back as no answer, which the caller treats as
// nothing given.
std::optional<std::string> asked(std::string_view question, bool echo) {
  return platform::read_input_line(question, echo).value_or(std::nullopt);  // an endless line: none
}

// Goes through char8_t so that the bytes are read as UTF-8; a plain char string would be taken in
// the local code page on Windows.
std::filesystem::path as_path(const std::string& utf8) {
  return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// The settings path as an editor started anywhere finds it.
std::string absolute(const std::string& path) {
  // The overload with an error code reports failure without throwing, and the path is then used as
  // it was given.
  std::error_code error;
  const auto made = std::filesystem::absolute(as_path(path), error);
  if (error) return path;
  const std::u8string out = made.u8string();
  return std::string(out.begin(), out.end());
}

}  // namespace

int run_setup(const std::vector<std::string>& given) {
  const auto flags = {std::string_view("--url"), std::string_view("--config")};
  const std::vector<std::string> arguments = split_flag_values(given, flags);
  if (auto usable = check_usage(arguments, flags, {"--help"}); !usable) {
    return usage_error(usable.error());
  }
  if (has_switch(arguments, flags, "--help")) {
    platform::write_standard_output(setup_help());
    return 0;
  }
  // "--config=" gets past check_usage, because an empty value is still a value, so it is refused
  // here. A missing --config does not compare equal to "".
  if (flag_value(arguments, "--config") == "") return usage_error("--config needs a file's path");
  const Environment environment = platform::environment_variable;
  const bool terminal = platform::standard_input_is_terminal();

  TracedSettings traced;
  SettingsTrace& trace = traced.trace;
  // Named, or else the person's own file, which the program finds without being told.
  std::optional<std::string> path = flag_value(arguments, "--config");
  if (!path) path = env_setting(environment, "OSTREL_CONFIG");
  // Taken before the fallback to the person's own file, since `path` is set either way after it.
  // It decides at the end whether the editor entry has to carry OSTREL_CONFIG.
  const bool named = path.has_value();
  if (!path) path = platform::user_settings_path(environment);
  if (!path) return failed("no place for the settings file: pass --config PATH");
  trace.file_path = absolute(*path);
  trace.file_origin = SettingsFileOrigin::ToBeWritten;
  // A link is written through (people keep dotfiles in a repository): a dead one is refused now.
  const auto target = platform::write_target(trace.file_path);
  if (!target) return failed(target.error());
  const auto existing = platform::read_small_file(trace.file_path, settings_file_limit);
  std::error_code missing;
  // No text although the path exists means that the file could not be read. Going on would make
  // merged_settings start from an empty object, and the file's other members would be lost.
  if (!existing && std::filesystem::exists(as_path(trace.file_path), missing)) {
    return failed("could not read " + trace.file_path + ", so it was not replaced");
  }
  const std::optional<std::string> saved = saved_address(existing);

  std::optional<std::string> url = flag_value(arguments, "--url");
  // Each source is noted before it is tried, so the last one noted is the one that gave the
  // address.
  trace.url_source = SettingSource::Flag;
  if (!url) {
    url = env_setting(environment, "OSTREL_URL");
    trace.url_source = SettingSource::Variable;
  }
  if (!url) {
    if (!terminal) return usage_error("give the address with --url or OSTREL_URL");
    url = asked("switchboard address (https://...)" + (saved ? " [" + *saved + "]" : "") + ": ",
                true);
    trace.url_source = SettingSource::Input;
    // Enter alone accepts the address shown in brackets. At the end of input `url` stays unset,
    // and setup stops below with no address given.
    if (url && trimmed(*url).empty() && saved) url = saved;
  }
  const TypedAddress typed = typed_address(url.value_or(""));
  if (typed.address.empty()) return failed("no switchboard address given");
  if (typed.assumed_https) {
    platform::write_standard_output("taking the address as " + typed.address + "\n");
  }
  if (saved && *saved != typed.address) {
    platform::write_standard_output("the address replaces " + *saved + " in " + trace.file_path +
                                    "\n");
  }

  // The way to the switchboard is checked before the token is asked for.
  const bool styled = styled_report();
  // The token can be empty for now, because this walk ends at "tls", before the step that signs
  // in.
  traced.settings = Settings{.url = typed.address, .token = {}, .agent = {}, .token_file = {}};
  const auto reached = walk_to_the_switchboard(traced, "tls");
  for (const auto& result : reached) platform::write_standard_output(check_line(result, styled));
  // Only a failed step stops setup here; a warning has been printed and lets it go on.
  if (check_exit_status(reached) != 0) {
    return failed("nothing was saved: " + trace.file_path + " is as it was");
  }

  // Checked before anything is sent: the token goes out as a header and into a JSON file.
  const auto token = read_setup_token(terminal, env_setting(environment, "OSTREL_TOKEN"));
  // The token has been trimmed and checked by now, so an unusable one ends setup before the second
  // walk.
  if (!token) return failed(token.error());
  trace.token_source = SettingSource::Input;
  traced.settings->token = *token;

  const auto results = walk_to_the_switchboard(traced, "sign-in");
  // The second walk starts again from "settings". Its first five results are for the steps already
  // printed, settings to tls, so dropping reached.size() of them leaves the line for "sign-in".
  for (const auto& result : results | std::views::drop(reached.size())) {
    platform::write_standard_output(check_line(result, styled));
  }
  if (check_exit_status(results) != 0) {
    return failed("nothing was saved: " + trace.file_path + " is as it was");
  }

  // Merges into the text read at the start, so members other than the address and the token are
  // carried over. A file that is not a JSON object is refused here and stays as it is.
  const auto text = merged_settings(existing, typed.address, *token);
  if (!text) return failed("did not replace " + trace.file_path + ": " + text.error());
  // Writes to the resolved target and not to trace.file_path, so that a link stays a link and the
  // file behind it gets the new text.
  if (auto saved_file = platform::replace_private_file(target->path, *text); !saved_file) {
    return failed(saved_file.error() +
                  "; save the settings elsewhere with --config PATH, and give the editor "
                  "OSTREL_CONFIG=PATH");
  }
  // If the program's own path cannot be found, the entry holds the bare name, which the editor
  // then has to find by itself.
  const std::string program = platform::own_program_path().value_or("ostrel-acp");
  const std::string through =
      target->through_link ? " (through the link, in " + target->path + ")" : "";
  platform::write_standard_output(
      "\nsaved the settings to " + trace.file_path + through +
      "\n\nthe editor entry (Zed: in settings.json; others take the same command and env):\n" +
      editor_entry(program,
                   named ? std::optional<std::string_view>(trace.file_path) : std::nullopt));
  return 0;
}

}  // namespace ostrel
