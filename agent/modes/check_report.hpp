// The two forms of the `--check` report: lines for a person, one JSON object for a script.
#pragma once

#include "agent/modes/check_steps.hpp"

#include <span>
#include <string>
#include <string_view>

namespace ostrel {

// One line per step (mark, name, what it found) and, under a step with something to do, an
// indented line with the advice. `styled`: colours and symbols, for a terminal.
std::string check_lines(std::span<const CheckResult> results, bool styled);

// {"ok":BOOL,"version":"...","checks":[{"name","status","detail"[,"advice"]}, ...]} on one line,
// with its line feed; "advice" only where there is something to do.
std::string check_json(std::span<const CheckResult> results, std::string_view version);

std::string_view status_word(CheckStatus status);

}  // namespace ostrel
