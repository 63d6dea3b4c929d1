#pragma once

// A throw-away certificate authority for TLS tests: a fresh CA key and certificate made at test
// time in a private temporary folder, and server certificates it issues for given names and
// addresses. Nothing secret is checked in; the folder is removed with the object.

#include <openssl/types.h>

#include <memory>
#include <string>

struct TTestCert {
  std::string certFile;  // PEM certificate
  std::string keyFile;   // PEM private key, unencrypted
};

class TTestCa {
 public:
  explicit TTestCa(const std::string& commonName = "Vantric Test CA");
  ~TTestCa();
  TTestCa(const TTestCa&) = delete;
  TTestCa& operator=(const TTestCa&) = delete;

  // The CA certificate, to trust in a client.
  const std::string& CaFile() const { return caFile_; }

  // Issues a server certificate whose subjectAltName is altNames in OpenSSL's config form
  // ("DNS:localhost,IP:127.0.0.1"), valid from an hour ago for a day. fileStem names its files.
  TTestCert IssueServerCert(const std::string& fileStem, const std::string& altNames);

 private:
  struct TKeyFree {
    void operator()(EVP_PKEY* key) const;
  };
  struct TCertFree {
    void operator()(X509* cert) const;
  };

  std::string folder_;
  std::string caFile_;
  std::unique_ptr<EVP_PKEY, TKeyFree> caKey_;
  std::unique_ptr<X509, TCertFree> caCert_;
};
