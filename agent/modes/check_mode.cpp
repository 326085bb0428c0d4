/*
 * Takes the `--check` command from its arguments to an exit status: it checks the flags, resolves
 * the settings once, walks the steps and prints the results. On a terminal without --json, two
 * callbacks print each step during the walk, so only the summary is left for the end. Otherwise
 * nothing is printed until the walk returns. An exception from the walk becomes a single failed
 * result, so the same code prints it and sets the status.
 */
#include "agent/modes/check_mode.hpp"

#include "agent/editor/initialize.hpp"
#include "agent/modes/check_report.hpp"
#include "agent/modes/check_run.hpp"
#include "agent/modes/help_text.hpp"
#include "agent/modes/mode.hpp"
#include "platform/console.hpp"
#include "platform/process_text.hpp"
#include "platform/terminal.hpp"
#include "sdk/text/redact_token.hpp"

namespace ostrel {
namespace {

constexpr std::string_view usage =
    "usage: ostrel-acp --check [--json] [--url URL] [--config PATH] [--agent NAME]\n";

}  // namespace

int run_check(const std::vector<std::string>& given) {
  // The splitting, the usage check and the switch tests share this one list, so they agree on
  // which flags take a value.
  const auto flags = {std::string_view("--url"), std::string_view("--config"),
                      std::string_view("--agent")};
  const std::vector<std::string> arguments = split_flag_values(given, flags);
  if (auto usable = check_usage(arguments, flags, {"--json", "--help"}); !usable) {
    platform::write_prompt("ostrel-acp --check: " + usable.error() + "\n" + std::string(usage));
    return usage_error_status;
  }
  if (has_switch(arguments, flags, "--help")) {
    platform::write_standard_output(check_help());
    return 0;
  }
  const bool json = has_switch(arguments, flags, "--json");
  const bool styled = styled_report();
  TracedSettings traced = resolve_settings_traced(arguments, platform::environment_variable);
  // Copied now because `traced` is moved into the walk, while the catch block still needs the
  // token to hide it.
  const std::string token = traced.settings ? traced.settings->token : std::string();
  // On a terminal each step shows as it finishes, and the one that waits shows while it waits.
  const bool live = !json && platform::standard_output_is_terminal();
  WalkProgress progress;
  if (live) {
    progress.waiting = [styled](std::string_view step) {
      platform::write_standard_output(waiting_line(step, styled));
    };
    progress.found = [styled](const CheckResult& result) {
      // A step that was skipped has no waiting line; the carriage return then changes nothing.
      platform::write_standard_output("\r" + check_line(result, styled));
    };
  }
  std::vector<CheckResult> results;
  bool stopped = false;
  try {
    results = walk_to_the_switchboard(std::move(traced), "stream", std::move(progress));
  } catch (const std::exception& error) {
    // A bug, still reported in the form asked for: --json stays one JSON object.
    stopped = true;
    results = {CheckResult{
        .name = "check",
        .status = CheckStatus::Failed,
        .detail =
            redact_token(std::string("stopped by an unexpected failure: ") + error.what(), token),
        .advice = {}}};
  }
  if (json) {
    platform::write_standard_output(check_json(results, program_version));
  } else {
    // Live, each step's lines are out already, unless a bug stopped the walk.
    platform::write_standard_output(
        std::string(live ? "\r" : "") +
        (live && !stopped ? check_summary(results) : check_lines(results, styled)));
  }
  // The JSON "ok" member comes from this same function, so it agrees with the exit status.
  return check_exit_status(results);
}

}  // namespace ostrel
