#include "sdk/switchboard/switchboard_error.hpp"

#include "sdk/text/json_members.hpp"
#include "sdk/text/redact_token.hpp"

namespace ostrel {

SwitchboardError SwitchboardError::transport(NetFailure failure, Kind kind) {
  return SwitchboardError{.kind = kind,
                          .detail = std::move(failure.text),
                          .cause = failure.kind,
                          .fact = std::move(failure.fact)};
}

SwitchboardError SwitchboardError::redacted(std::string_view token) && {
  for (std::string* text : {&detail, &fact, &content_type})
    *text = redact_token(std::move(*text), token);
  for (std::optional<std::string>* header : {&location, &retry_after}) {
    if (*header) **header = redact_token(std::move(**header), token);
  }
  return std::move(*this);
}

std::string SwitchboardError::text() const {
  switch (kind) {
    case Kind::Refused:
      return "the switchboard refused the token: " + detail;
    case Kind::Status:
      return std::to_string(status) + " " + detail;
    case Kind::Transport:
      return "could not reach the switchboard (is it running?): " + detail;
    case Kind::Stream:
      return "could not open the stream: " + detail;
    case Kind::NotJson:
      return "the switchboard's answer is not JSON" +
             (content_type.empty() ? std::string() : " but " + content_type);
  }
  return detail;
}

std::string error_text(const Json& body) { return string_member(body, "error").value_or(""); }

}  // namespace ostrel
