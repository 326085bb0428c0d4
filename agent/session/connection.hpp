// What a session needs of the switchboard once signed in: the client, the events the stream
// task hands over, the gate a prompt turn opens, and the directory of agents. Apart from the
// sign-in so that a session's users do not depend on how the stream is opened.
#pragma once

#include "agent/channel.hpp"
#include "agent/directory.hpp"
#include "agent/stream/hand_over_gate.hpp"
#include "agent/stream/stream_event.hpp"
#include "sdk/switchboard/switchboard_client.hpp"

#include <memory>

namespace ostrel {

// Kept from the first successful sign-in for the rest of the process.
struct SwitchboardConnection {
  SwitchboardClient client;
  Receiver<HandedEvent> events;
  std::shared_ptr<HandOverGate> gate;  // opened by each prompt turn for its duration
  std::shared_ptr<Directory> directory;
};

}  // namespace ostrel
