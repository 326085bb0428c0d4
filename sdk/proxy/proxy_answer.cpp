#include "sdk/proxy/proxy_answer.hpp"

namespace ostrel {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "HTTP/1.x NNN", then nothing or a space and any reason phrase.
std::optional<unsigned> status_of(std::string_view line) {
  if (!line.starts_with("HTTP/1.") || line.size() < 12 || !is_digit(line[7]) || line[8] != ' ') {
    return std::nullopt;
  }
  const std::string_view code = line.substr(9, 3);
  if (code[0] < '1' || !is_digit(code[0]) || !is_digit(code[1]) || !is_digit(code[2]))
    return std::nullopt;
  if (line.size() > 12 && line[12] != ' ') return std::nullopt;
  return static_cast<unsigned>((code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0'));
}

}  // namespace

std::expected<std::optional<ProxyAnswer>, std::string> read_proxy_answer(
    std::string_view received) {
  std::size_t head_start = 0;
  for (;;) {
    std::optional<unsigned> status;
    for (std::size_t at = head_start;;) {
      const auto end = received.find('\n', at);
      if (end == std::string_view::npos) {
        if (received.size() > max_proxy_answer) return std::unexpected("an answer too long");
        return std::nullopt;
      }
      std::string_view line = received.substr(at, end - at);
      if (line.ends_with('\r')) line.remove_suffix(1);
      at = end + 1;
      if (!status) {
        status = status_of(line);
        if (!status) return std::unexpected("an answer that is not HTTP");
        continue;
      }
      if (!line.empty()) continue;
      // A whole head: an interim answer is followed by another.
      if (*status >= 200) return ProxyAnswer{*status, at};
      head_start = at;
      break;
    }
  }
}

}  // namespace ostrel
