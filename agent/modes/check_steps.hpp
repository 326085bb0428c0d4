// The steps of `--check`, in the order they walk the way to the switchboard, what each needs
// before it can run, and a step's outcome as a person reads it.
#pragma once

#include <chrono>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ostrel {

enum class CheckStatus { Ok, Warning, Failed, Skipped };

struct CheckResult {
  std::string name;
  CheckStatus status = CheckStatus::Ok;
  std::string detail;  // what the step found; for a failure, the text the editor would show
  std::string advice;  // what to do; empty when there is nothing to do
};

// Each network step's own limit, so that an address that drops packets ends in a failure.
inline constexpr std::chrono::seconds step_limit{10};
// "within 10 seconds"
std::string within_step_limit();

struct CheckStep {
  std::string_view name;
  std::span<const std::string_view> needs;
};

// settings, proxy, address, connection, tls, sign-in, agents, runners, stream.
std::span<const CheckStep> check_steps();

// A step needs the steps it names to have run without failing: otherwise it is skipped, with
// the first such step named. Nothing when `step` may run.
std::optional<CheckResult> skipped_for(const CheckStep& step, std::span<const CheckResult> done);

// 0 when nothing failed (warnings allowed), 1 otherwise.
int check_exit_status(std::span<const CheckResult> results);

}  // namespace ostrel
