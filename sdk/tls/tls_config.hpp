// The process's one TLS client configuration. Built on first use (concurrent first calls build it
// once), never changed afterwards, shared read-only.
#pragma once

#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace ostrel {

struct TlsConfig {
  // Asio makes streams from a non-const context; nothing changes it once built.
  std::shared_ptr<boost::asio::ssl::context> context;
  bool fallback_roots = false;  // the system's verifier could not be set up
};

// Trust: the operating system's verifier (platform/system_trust.hpp); when that cannot be set
// up, the compiled-in fallback roots. Always chain and host-name checks, TLS 1.2 and 1.3.
std::shared_ptr<const TlsConfig> tls_config();

// The configuration's context, which every TLS connection of the process is made with.
boost::asio::ssl::context& shared_tls_context();

}  // namespace ostrel
