// Test helper for the Windows build: adds the PEM certificate read from standard input to the
// current user's trusted root store, as an administrator installs an organisation's authority.
// Exit status 0 when it was added.
// windows.h first: wincrypt.h needs its types.
#include <windows.h>

#include <wincrypt.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

int main() {
  _setmode(_fileno(stdin), _O_BINARY);
  const std::string pem(std::istreambuf_iterator<char>(std::cin), {});
  DWORD size = 0;
  if (!CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                            nullptr, &size, nullptr, nullptr)) {
    std::fputs("trust-root: no PEM certificate on standard input\n", stderr);
    return 1;
  }
  std::vector<BYTE> der(size);
  CryptStringToBinaryA(pem.data(), static_cast<DWORD>(pem.size()), CRYPT_STRING_BASE64HEADER,
                       der.data(), &size, nullptr, nullptr);
  const HCERTSTORE roots = CertOpenSystemStoreW(0, L"ROOT");
  if (roots == nullptr) {
    std::fputs("trust-root: the ROOT store did not open\n", stderr);
    return 1;
  }
  const BOOL added = CertAddEncodedCertificateToStore(roots, X509_ASN_ENCODING, der.data(), size,
                                                      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(roots, 0);
  if (!added) {
    std::fprintf(stderr, "trust-root: not added (error %lu)\n", GetLastError());
    return 1;
  }
  return 0;
}
