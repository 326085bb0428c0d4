/*
 * Starts a simulation through its own reset, so that a fresh one and a reset one agree in
 * everything the reset covers.
 */
#include "tools/switchboard-sim/simulation.hpp"

namespace ostrel::sim {

Simulation::Simulation(boost::asio::any_io_executor executor_,
                       std::chrono::milliseconds frame_delay)
    : executor(std::move(executor_)), default_frame_delay(frame_delay) {
  reset();
}

void Simulation::reset() {
  org = Organisation::demo();
  tokens = {"demo-token"};
  script = {};
  hello = {};
  refusal = {};
  queued.clear();
  log.clear();
  upgrades = 0;
}

}  // namespace ostrel::sim
