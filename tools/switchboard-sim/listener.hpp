// The listening side: the loopback acceptor, the TLS server context, and the accept loop that
// gives every connection a coroutine of its own.
#pragma once

#include <cstdint>
#include <filesystem>

#include "tools/switchboard-sim/net.hpp"

namespace ostrel::sim {

struct Simulation;

// Listens on 127.0.0.1 only; port 0 picks a free one. Throws when the port cannot be had.
tcp::acceptor listen_on_loopback(asio::io_context& io, std::uint16_t port);

// TLS 1.2 or later with the certificate chain and private key of the PEM files. Throws when
// they cannot be read or do not belong together.
ssl::context make_tls_context(const std::filesystem::path& cert_file,
                              const std::filesystem::path& key_file);

// Plain HTTP when `tls` is null, TLS only otherwise. Ends when the acceptor is closed.
asio::awaitable<void> accept_connections(Simulation& sim, tcp::acceptor acceptor,
                                         ssl::context* tls);

}  // namespace ostrel::sim
