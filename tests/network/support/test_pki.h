#pragma once
// Certificates made at test time: a CA, server certificates it signs (good, expired, for another name, weakly
// signed, named only in the Common Name) and a self-signed one. EC P-256 keys unless a shape asks for RSA, so
// making them is quick.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace test_net {

struct KeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct X509Free {
  void operator()(X509* c) const { X509_free(c); }
};

struct Identity {
  std::shared_ptr<EVP_PKEY> key;
  std::shared_ptr<X509> cert;
  std::string cert_pem() const;
  std::string key_pem() const;
  std::vector<std::uint8_t> der() const;
};

// What a certificate is made of besides its names and times.
struct CertShape {
  // The digest its issuer signs it with.
  const EVP_MD* (*digest)() = EVP_sha256;
  // Its key: RSA of this many bits, else (0) EC P-256.
  int rsa_bits = 0;
  // Whether a server certificate names its host in subjectAltName too (else in its Common Name only).
  bool subject_alt_name = true;
};

// A CA certificate valid from an hour ago for a day.
Identity make_ca(const std::string& name, const CertShape& shape = {});
// A server certificate for `host` (also its subject CN; a DNS name, or an IP address named as one) signed by
// `issuer` (itself when null), valid from `from` to `to` relative to now.
Identity make_server(const std::string& host, const Identity* issuer, std::chrono::hours from = std::chrono::hours(-1),
                     std::chrono::hours to = std::chrono::hours(24), const CertShape& shape = {});

// Writes `pem` to `path` (folders made as needed).
void write_file(const std::filesystem::path& path, const std::string& text);

} // namespace test_net
