// Why reaching a server, or an exchange with it, failed: the text the editor reads, and a kind
// that the program's own modes give their advice by.
#pragma once

#include <string>

namespace ostrel {

enum class NetFailureKind {
  Other,
  BadAddress,        // the address cannot be used as written; fact: what is wrong, in our words
  NameNotFound,      // the host name does not resolve
  Refused,           // nothing listens at the port
  Unreachable,       // no route to the host
  TimedOut,          // a step's limit ran out
  Reset,             // the peer reset the connection
  ClosedUnanswered,  // the peer closed the connection without a byte of an answer
  NotHttp,           // the peer answered with something that is not HTTP
  AnswerCut,         // the answer stopped before its end
  AnswerTooLarge,
  TlsPlainServer,   // the TLS handshake met a server that does not speak TLS
  TlsNameMismatch,  // fact: the names the certificate carries
  TlsOutOfDate,     // the certificate expired, or is not valid yet
  TlsUntrusted,     // the chain leads to no trusted root
  TlsOther,
  StreamDeclined,    // the WebSocket upgrade was answered with another status
  ProxyBadAddress,   // fact: what is wrong with the variable's value
  ProxyUnsupported,  // a proxy scheme other than http:// or https://
  ProxyUnreachable,
  ProxyTls,
  ProxyClosed,
  ProxyNotHttp,
  ProxyNeedsCredentials,
  ProxyRefusedCredentials,
  ProxyRefusedTunnel,
};

struct NetFailure {
  NetFailureKind kind = NetFailureKind::Other;
  std::string text;
  std::string fact{};
};

}  // namespace ostrel
