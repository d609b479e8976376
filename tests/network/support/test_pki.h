#pragma once
// Certificates made at test time: a CA, server certificates it signs (good, expired, for another name) and a
// self-signed one. EC P-256 keys, so making them is quick.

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

// A CA certificate valid from an hour ago for a day.
Identity make_ca(const std::string& name);
// A server certificate for `dns_name` (also its subject CN) signed by `issuer` (itself when null), valid from
// `from` to `to` relative to now.
Identity make_server(const std::string& dns_name, const Identity* issuer,
                     std::chrono::hours from = std::chrono::hours(-1), std::chrono::hours to = std::chrono::hours(24));

// Writes `pem` to `path` (folders made as needed).
void write_file(const std::filesystem::path& path, const std::string& text);

} // namespace test_net
