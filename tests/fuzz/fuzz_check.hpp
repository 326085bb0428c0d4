// What every fuzz target asserts about its output: a broken promise ends the run as a finding.
#pragma once

#include "sdk/text/json_text.hpp"

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace ostrel::fuzz {

inline void check(bool holds, const char* what) {
  if (holds) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// Bytes written to the editor: whole lines, each one JSON object.
inline void check_editor_lines(std::string_view written) {
  while (!written.empty()) {
    const auto end = written.find('\n');
    check(end != std::string_view::npos, "output ends with a line feed");
    const auto message = parse_json_text(written.substr(0, end));
    check(message && message->is_object(), "each output line is one JSON object");
    written.remove_prefix(end + 1);
  }
}

}  // namespace ostrel::fuzz
