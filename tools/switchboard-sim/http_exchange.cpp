/*
 * Builds JSON answers and takes request text apart for the routes. The helpers keep no state, and
 * a malformed escape or an unfit header is reported through the return value. header_value returns
 * a view into the request it is given, so that request has to outlive the view.
 */
#include "tools/switchboard-sim/http_exchange.hpp"

#include <algorithm>

namespace ostrel::sim {
namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool is_token_char(char c) {
  if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

HttpReply json_reply(unsigned status, const Json& body) {
  HttpReply reply;
  reply.status = status;
  reply.body = compact_text(body);
  return reply;
}

HttpReply error_reply(unsigned status, std::string_view message) {
  return json_reply(status, Json{{"error", message}});
}

std::pair<std::string, std::string> split_target(std::string_view target) {
  const auto mark = target.find('?');
  if (mark == std::string_view::npos) return {std::string(target), {}};
  return {std::string(target.substr(0, mark)), std::string(target.substr(mark + 1))};
}

std::optional<std::string> percent_decode(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      decoded += text[i];
      continue;
    }
    // Both digits must still be there: "%41" passes with i = 0 and size 3, while "%4" has size 2
    // and is refused.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hex_digit(text[i + 1]);
    const int low = hex_digit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    // "%2F" gives 2 * 16 + 15 = 47, which is "/". A "+" is not an escape here and stays a plus.
    decoded += static_cast<char>(high * 16 + low);
    i += 2;
  }
  return decoded;
}

bool is_safe_header(std::string_view name, std::string_view value) {
  if (name.empty() || !std::all_of(name.begin(), name.end(), is_token_char)) return false;
  // The explicit length 3 keeps the NUL in the set; built from the pointer alone, the view would
  // end before it.
  return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view header_value(const HttpRequest& request, const std::string& name) {
  const auto found = request.headers.find(name);
  return found == request.headers.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace ostrel::sim
