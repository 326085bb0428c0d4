// Chats and the signed-in connection they share; session/new and the session lookup.
#pragma once

#include "agent/failure.hpp"
#include "agent/session/connection.hpp"

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

namespace ostrel {

struct Session {
  std::optional<std::string> agent;  // the agent's directory id
  std::uint64_t prompt_count = 0;
  bool agent_locked = false;
};

using SessionTable = std::unordered_map<std::string, Session>;

// "ostrel-{pid}-{start_millis}-{n}"
std::string session_id(std::uint32_t pid, std::int64_t start_millis, std::size_t n);

struct SessionRef {
  std::string id;
  Session& session;
};

// The session named by params.sessionId.
std::expected<SessionRef, Failure> lookup_session(
    const std::optional<SwitchboardConnection>& connection, SessionTable& sessions,
    const Json& params);

}  // namespace ostrel
