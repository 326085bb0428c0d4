// The head of a proxy's answer to CONNECT, read as HTTP/1.1 lets a recipient read it: interim
// 1xx answers come before the final one, a status line may lack its reason phrase, and lines
// may end in a bare line feed.
#pragma once

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

struct ProxyAnswer {
  unsigned status = 0;     // of the final (not 1xx) answer
  std::size_t length = 0;  // bytes up to the end of its head; what follows is the tunnel's
};

// A proxy's head never needs more than this; a longer one is not an answer.
inline constexpr std::size_t max_proxy_answer = 16 * 1024;

// The final answer in `received`, nothing while its head is not complete yet, or why the bytes
// are not an HTTP answer.
std::expected<std::optional<ProxyAnswer>, std::string> read_proxy_answer(std::string_view received);

}  // namespace ostrel
