/*
 * Makes a self-signed P-256 CA in a fresh temporary folder and signs server certificates with it
 * through OpenSSL. NewCert builds an unsigned certificate, AddExtension adds to it, and X509_sign
 * comes last because the signature covers everything set before. The CA key stays in memory and
 * only its certificate is written, while a server gets both a certificate file and a key file.
 */
#include "tests/testsupport/TestCa.h"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <vector>

namespace {

void Require(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

// value uses OpenSSL's config syntax, where a leading "critical," marks the extension critical.
// The context carries both certificates because "hash" is computed from the subject's key and
// "keyid:always" copies the issuer's key identifier.
void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  Require(extension != nullptr, value);
  const int added = X509_add_ext(cert, extension, -1);
  // X509_add_ext stores a copy, so the extension is freed here in either case, before Require can
  // throw.
  X509_EXTENSION_free(extension);
  Require(added == 1, "X509_add_ext");
}

// A certificate for key with subject commonName, issued by issuer (itself when null), not yet
// signed.
X509* NewCert(EVP_PKEY* key, const std::string& commonName, X509* issuer) {
  X509* cert = X509_new();
  Require(cert != nullptr, "X509_new");
  X509_set_version(cert, X509_VERSION_3);
  unsigned char serial[8];
  Require(RAND_bytes(serial, sizeof serial) == 1, "RAND_bytes");
  // With the top bit cleared, 0x9C becomes 0x1C and the DER integer needs no extra leading zero
  // byte.
  serial[0] &= 0x7F;  // a positive serial
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  Require(number && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert)), "serial");
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  Require(X509_set_pubkey(cert, key) == 1, "X509_set_pubkey");
  X509_NAME* subject = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  // The subject must be complete by now, because the issuer name is copied from it when a
  // certificate issues itself.
  X509_set_issuer_name(cert, issuer ? X509_get_subject_name(issuer) : subject);
  return cert;
}

// Writes the certificate when cert is given, otherwise the key. The file is closed before the
// result is checked, so a failed write does not leave it open.
void WritePem(const std::string& path, X509* cert, EVP_PKEY* key) {
  BIO* file = BIO_new_file(path.c_str(), "w");
  Require(file != nullptr, path.c_str());
  const bool ok =
      cert ? PEM_write_bio_X509(file, cert) == 1
           : PEM_write_bio_PrivateKey(file, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  BIO_free(file);
  Require(ok, path.c_str());
}

}  // namespace

void TTestCa::TKeyFree::operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
void TTestCa::TCertFree::operator()(X509* cert) const { X509_free(cert); }

TTestCa::TTestCa(const std::string& commonName) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vantric-ca-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable, zero-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  Require(mkdtemp(buffer.data()) != nullptr, "mkdtemp");
  folder_ = buffer.data();
  caFile_ = folder_ + "/ca.pem";

  caKey_.reset(EVP_EC_gen("P-256"));
  Require(caKey_ != nullptr, "EVP_EC_gen");
  caCert_.reset(NewCert(caKey_.get(), commonName, nullptr));
  AddExtension(caCert_.get(), caCert_.get(), NID_basic_constraints, "critical,CA:TRUE");
  AddExtension(caCert_.get(), caCert_.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // Server certificates copy this identifier through "keyid:always", so the CA certificate has to
  // carry it before any are issued.
  AddExtension(caCert_.get(), caCert_.get(), NID_subject_key_identifier, "hash");
  Require(X509_sign(caCert_.get(), caKey_.get(), EVP_sha256()) > 0, "X509_sign");
  WritePem(caFile_, caCert_.get(), nullptr);
}

TTestCa::~TTestCa() {
  // The error_code overload reports a failed removal instead of throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
}

TTestCert TTestCa::IssueServerCert(const std::string& fileStem, const std::string& altNames) {
  std::unique_ptr<EVP_PKEY, TKeyFree> key(EVP_EC_gen("P-256"));
  Require(key != nullptr, "EVP_EC_gen");
  // fileStem doubles as the common name; issuing twice with one stem overwrites the earlier files.
  std::unique_ptr<X509, TCertFree> cert(NewCert(key.get(), fileStem, caCert_.get()));
  AddExtension(cert.get(), caCert_.get(), NID_basic_constraints, "critical,CA:FALSE");
  AddExtension(cert.get(), caCert_.get(), NID_key_usage, "critical,digitalSignature");
  AddExtension(cert.get(), caCert_.get(), NID_ext_key_usage, "serverAuth");
  AddExtension(cert.get(), caCert_.get(), NID_subject_key_identifier, "hash");
  AddExtension(cert.get(), caCert_.get(), NID_authority_key_identifier, "keyid:always");
  AddExtension(cert.get(), caCert_.get(), NID_subject_alt_name, altNames.c_str());
  Require(X509_sign(cert.get(), caKey_.get(), EVP_sha256()) > 0, "X509_sign");
  TTestCert files{folder_ + "/" + fileStem + ".pem", folder_ + "/" + fileStem + ".key"};
  WritePem(files.certFile, cert.get(), nullptr);
  WritePem(files.keyFile, nullptr, key.get());
  return files;
}
