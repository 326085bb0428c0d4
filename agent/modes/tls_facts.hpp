// What a finished TLS handshake shows a person: the protocol version and the server
// certificate's subject, issuer and expiry.
#pragma once

#include "agent/modes/check_findings.hpp"

#include <openssl/ssl.h>

namespace ostrel {

TlsFacts read_tls_facts(SSL* connection);

}  // namespace ostrel
