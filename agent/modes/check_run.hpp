// The I/O of `--check`: walks the way to the switchboard one step at a time, each network step
// within its own limit, and hands each step's facts to its finding.
#pragma once

#include "agent/modes/check_steps.hpp"
#include "agent/session/settings.hpp"
#include "sdk/proxy/proxy_choice.hpp"

#include <boost/asio/awaitable.hpp>

#include <functional>

#include <string_view>
#include <vector>

namespace ostrel {

// What a walk tells as it goes: the step it starts (and may wait on), and each result as it is
// found, the token already hidden in it.
struct WalkProgress {
  std::function<void(std::string_view step)> waiting = [](std::string_view) {};
  std::function<void(const CheckResult&)> found = [](const CheckResult&) {};
};

// One result per step of check_steps(), in that order, up to and including `last_step`. Runs
// on the awaiting coroutine's executor; work abandoned at a limit stays queued there, so stop
// the context afterwards.
boost::asio::awaitable<std::vector<CheckResult>> run_checks(TracedSettings traced,
                                                            Environment environment,
                                                            std::string_view last_step,
                                                            WalkProgress progress);

// Colours and symbols: for a terminal, unless NO_COLOR is set or TERM is dumb.
bool styled_report();

// Runs run_checks on a context of its own, on this thread, to its end.
std::vector<CheckResult> walk_to_the_switchboard(TracedSettings traced,
                                                 std::string_view last_step = "stream",
                                                 WalkProgress progress = {});

}  // namespace ostrel
