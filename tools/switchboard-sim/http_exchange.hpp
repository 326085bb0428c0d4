// One HTTP request and its answer as plain values, so that routes are written without sockets.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "sdk/text/json_text.hpp"

namespace ostrel::sim {

struct HttpRequest {
  std::string method;                          // as sent, e.g. "GET"
  std::string target;                          // as sent, query included
  std::string path;                            // the target up to "?"
  std::string query;                           // the target after "?"
  std::map<std::string, std::string> headers;  // lower-case names; repeated fields joined by ", "
  std::string body;
};

struct HttpReply {
  unsigned status = 200;
  std::string content_type = "application/json";
  std::vector<std::pair<std::string, std::string>> headers;  // sent after content-type
  std::string body;
  std::chrono::milliseconds delay{0};  // pause before the answer is written
};

HttpReply json_reply(unsigned status, const Json& body);
HttpReply error_reply(unsigned status, std::string_view message);

// Splits a request target into path and query.
std::pair<std::string, std::string> split_target(std::string_view target);

// Decodes %XX escapes; nothing when an escape is malformed.
std::optional<std::string> percent_decode(std::string_view text);

// Whether a header name is an HTTP token and its value holds no line break or NUL, so that
// it cannot split the response it is written into.
bool is_safe_header(std::string_view name, std::string_view value);

// The header's value, or the empty text.
std::string_view header_value(const HttpRequest& request, const std::string& name);

}  // namespace ostrel::sim
