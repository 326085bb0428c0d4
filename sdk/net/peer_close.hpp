// Whether a failed read or write means the other end closed or dropped the connection.
#pragma once

#include <boost/system/error_code.hpp>

namespace ostrel {

bool is_peer_close(const boost::system::error_code& error);

}  // namespace ostrel
