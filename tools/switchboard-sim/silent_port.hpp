// A loopback port that never says a word, for what a hung server looks like from the client:
// it holds every connection open without reading or writing (a switchboard, or a TLS server,
// that accepted and hangs), or completes no connection at all (a server whose queue is full).
#pragma once

#include <cstdint>
#include <memory>

namespace ostrel::sim {

class SilentPort {
 public:
  enum class Mode { Holds, NeverConnects };

  // Listens at once on 127.0.0.1 on a free port. Throws when no port can be had.
  explicit SilentPort(Mode mode);
  ~SilentPort();
  SilentPort(const SilentPort&) = delete;
  SilentPort& operator=(const SilentPort&) = delete;

  std::uint16_t port() const;

 private:
  struct Sockets;
  std::unique_ptr<Sockets> sockets_;
};

}  // namespace ostrel::sim
