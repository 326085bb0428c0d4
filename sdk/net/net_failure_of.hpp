// The failure a system or network error stands for: its message as the text, its kind by code.
#pragma once

#include "sdk/failure/net_failure.hpp"

#include <boost/system/error_code.hpp>

#include <string>

namespace ostrel {

NetFailure net_failure_of(const boost::system::error_code& error);

// A step whose limit ran out; `text` says which ("STEP timed out after 10 s").
NetFailure timed_out_failure(std::string text);

}  // namespace ostrel
