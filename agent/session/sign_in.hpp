// Signing in as a person: checks the token, opens the event stream, reads the directory.
#pragma once

#include "agent/failure.hpp"
#include "agent/session/connection.hpp"
#include "agent/session/settings.hpp"
#include "agent/stream/stream_loop.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <expected>

namespace ostrel {

inline constexpr std::chrono::seconds stream_open_limit{10};

// The client for the settings' switchboard and token; a refused token is read again from the
// settings file it came from.
SwitchboardClient settings_client(const Settings& settings);

// Asks the switchboard whose token this is: a failure unless it names a person.
boost::asio::awaitable<std::expected<void, Failure>> confirm_person(SwitchboardClient& client);

// When reaching the settings' switchboard speaks TLS, starts loading the certificate store on
// `stream_loop` (starting it), so that the first sign-in finds it loaded or waits only for the
// rest. A plain connection never loads it.
void prepare_sign_in(const Settings& settings, StreamLoop& stream_loop);

// Runs on the main task; the event stream task it starts runs on `stream_loop`, started then.
boost::asio::awaitable<std::expected<SwitchboardConnection, Failure>> sign_in(
    const Settings& settings, StreamLoop& stream_loop);

}  // namespace ostrel
