// The failure of every switchboard client operation, and the text a person reads for it.
#pragma once

#include "sdk/failure/net_failure.hpp"
#include "sdk/text/json_text.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

struct SwitchboardError {
  // NotJson: a success whose body is not JSON (a login page in the way), reported only by a
  // strict client.
  enum class Kind { Refused, Status, Transport, Stream, NotJson };
  Kind kind;
  std::uint16_t status = 0;  // Status and NotJson
  // Refused/Status: the switchboard's "error" text; Transport/Stream: the cause.
  std::string detail{};
  // Transport/Stream: what went wrong underneath, and its fact.
  NetFailureKind cause = NetFailureKind::Other;
  std::string fact{};
  // Status/NotJson: the answer's headers that say what to do next.
  std::optional<std::string> location{};
  std::optional<std::string> retry_after{};
  std::string content_type{};

  static SwitchboardError transport(NetFailure failure, Kind kind = Kind::Transport);
  std::string text() const;
};

// The switchboard's reason in an answer body: its member "error" when that is a string, else
// the empty text.
std::string error_text(const Json& body);

}  // namespace ostrel
