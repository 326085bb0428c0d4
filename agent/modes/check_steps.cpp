/*
 * Holds the fixed table of steps and judges results against it: which step has to be skipped, and
 * what exit status a set of results adds up to. A skipped step counts as unmet for the steps that
 * need it, so one failure passes down the chain.
 */
#include "agent/modes/check_steps.hpp"

#include <algorithm>
#include <array>

namespace ostrel {
namespace {

using namespace std::string_view_literals;

// Named constants rather than lists written inside the table: a CheckStep holds only a span, so
// the names it points at have to outlive it.
constexpr std::array<std::string_view, 0> nothing{};
constexpr std::array settings_step{"settings"sv};
constexpr std::array proxy_step{"proxy"sv};
constexpr std::array address_step{"address"sv};
constexpr std::array connection_step{"connection"sv};
constexpr std::array tls_step{"tls"sv};
constexpr std::array sign_in_step{"sign-in"sv};
constexpr std::array agents_step{"agents"sv};

// The stream needs a signed-in person, not the directory: it is checked even when the default
// agent is missing.
constexpr std::array<CheckStep, 9> steps{{
    {"settings", nothing},
    {"proxy", settings_step},
    {"address", proxy_step},
    {"connection", address_step},
    {"tls", connection_step},
    {"sign-in", tls_step},
    {"agents", sign_in_step},
    {"runners", agents_step},
    {"stream", sign_in_step},
}};

}  // namespace

std::string within_step_limit() {
  return "within " + std::to_string(step_limit.count()) + " seconds";
}

std::span<const CheckStep> check_steps() { return steps; }

// With "proxy" failed, "address" gets "needs proxy", and "connection" then gets "needs address".
std::optional<CheckResult> skipped_for(const CheckStep& step, std::span<const CheckResult> done) {
  for (const std::string_view needed : step.needs) {
    const auto found = std::ranges::find_if(
        done, [&](const CheckResult& result) { return result.name == needed; });
    // A needed step without a result blocks too, so `done` must already hold the earlier steps. A
    // warning lets the step run.
    if (found == done.end() || found->status == CheckStatus::Failed ||
        found->status == CheckStatus::Skipped) {
      return CheckResult{std::string(step.name), CheckStatus::Skipped,
                         "needs " + std::string(needed), ""};
    }
  }
  return std::nullopt;
}

int check_exit_status(std::span<const CheckResult> results) {
  const bool failed = std::ranges::any_of(
      results, [](const CheckResult& result) { return result.status == CheckStatus::Failed; });
  return failed ? 1 : 0;
}

}  // namespace ostrel
