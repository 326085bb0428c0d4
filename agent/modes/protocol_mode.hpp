// `ostrel-acp [--url URL] [--config PATH] [--agent NAME]`: the editor's agent, speaking the
// protocol on standard input and output until input ends. Its runtime: the main task on the
// calling thread, the event stream on a thread of its own (started at the first sign-in), and a
// thread for blocking reads of standard input.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

// `arguments`: all of them, the program's name included. Exit status 0 once input has ended.
int run_protocol(std::vector<std::string> arguments);

}  // namespace ostrel
