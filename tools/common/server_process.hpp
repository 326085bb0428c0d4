// What the local servers need to run as processes of their own: stopping on SIGINT or SIGTERM,
// and telling a script which port they took.
#pragma once

#include <csignal>
#include <cstdint>
#include <filesystem>

namespace ostrel::tools {

// Blocks SIGINT and SIGTERM (and ignores SIGPIPE). Call it before any thread starts, so every
// thread inherits the mask and only wait_for_stop takes these signals.
sigset_t block_stop_signals();
void wait_for_stop(const sigset_t& signals);

// Written beside the target and renamed over it, so a reader never sees half a number.
void write_port_file(const std::filesystem::path& path, std::uint16_t port);

}  // namespace ostrel::tools
