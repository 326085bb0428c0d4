#include "agent/editor/initialize.hpp"

namespace ostrel {

const char* const program_version = OSTREL_VERSION;

Json initialize_result() {
  return Json{
      {"agentCapabilities",
       {{"loadSession", false},
        {"promptCapabilities", {{"audio", false}, {"embeddedContext", true}, {"image", false}}}}},
      {"agentInfo", {{"name", "ostrel-acp"}, {"title", "Ostrel"}, {"version", program_version}}},
      {"authMethods", Json::array()},
      {"protocolVersion", 1},
  };
}

}  // namespace ostrel
