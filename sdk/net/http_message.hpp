// One HTTP exchange as the switchboard client sees it: what it asks and what it acts on of the
// answer. Apart from the client so that reading an answer needs nothing of how it was sent.
#pragma once

#include <boost/beast/http/verb.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

struct HttpRequest {
  boost::beast::http::verb method = boost::beast::http::verb::get;
  std::string url;
  std::string authorization;             // the whole header value, checked by the caller
  std::optional<std::string> json_body;  // sent as application/json when present
};

struct HttpResponse {
  std::uint16_t status = 0;
  std::optional<std::string> retry_after;  // the header's value as received
  std::optional<std::string> location;     // likewise
  std::string content_type{};              // likewise; empty when absent
  std::string body;                        // whole: an answer whose body fails is no answer
};

}  // namespace ostrel
