// A timer wait as one awaitable, on the awaiting coroutine's executor.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

namespace ostrel {

// False when the wait was cancelled (it lost a wait over several sources, or its task is ending).
boost::asio::awaitable<bool> pause_until(boost::asio::steady_timer::time_point deadline);
boost::asio::awaitable<bool> pause_for(boost::asio::steady_timer::duration duration);

}  // namespace ostrel
