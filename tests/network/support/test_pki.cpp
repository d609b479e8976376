/*
 * Builds X.509 certificates and their keys in memory with OpenSSL. make_ca and make_server both go
 * through make_cert, which generates a key, fills in the certificate, adds the extensions and
 * signs last, with the issuer's key or its own. Copies of an Identity share one key and one
 * certificate. Failures to make a key, add an extension or sign are thrown.
 */
#include "network/support/test_pki.h"

#include <fstream>
#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/ec.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

namespace test_net {

namespace {
std::shared_ptr<EVP_PKEY> make_key(int rsa_bits) {
  EVP_PKEY* key = rsa_bits > 0 ? EVP_RSA_gen(static_cast<unsigned>(rsa_bits)) : EVP_EC_gen("P-256");
  if (key == nullptr) {
    throw std::runtime_error("EC key generation failed");
  }
  return {key, KeyFree{}};
}

void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  // The context gives OpenSSL both certificates, which values worked out from them need, such as
  // the "hash" key identifier taken from the subject's public key.
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr || X509_add_ext(cert, ext, -1) != 1) {
    throw std::runtime_error("certificate extension failed");
  }
  // X509_add_ext stores a copy, so this one is still ours to free.
  X509_EXTENSION_free(ext);
}

// Gives each certificate of this process its own serial number. The counter is a plain long, so
// certificates are to be made on one thread at a time.
long serial_counter = 1;

bool is_ip_address(const std::string& host) {
  return host.find_first_not_of("0123456789.") == std::string::npos || host.find(':') != std::string::npos;
}

Identity make_cert(const std::string& cn, const Identity* issuer, std::chrono::hours from, std::chrono::hours to,
                   bool ca, const std::string& host, const CertShape& shape) {
  Identity id;
  id.key = make_key(shape.rsa_bits);
  std::shared_ptr<X509> cert(X509_new(), X509Free{});
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial_counter++);
  // Times are offsets from now in seconds, so -48 hours becomes -172800.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(from.count()) * 3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(to.count()) * 3600);
  X509_set_pubkey(cert.get(), id.key.get());
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(cn.c_str()), -1, -1, 0);
  // Without an issuer the certificate names itself as issuer, and below its own key signs it.
  X509* issuer_cert = issuer ? issuer->cert.get() : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer_cert));
  if (ca) {
    add_ext(cert.get(), issuer_cert, NID_basic_constraints, "critical,CA:TRUE");
    add_ext(cert.get(), issuer_cert, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_ext(cert.get(), issuer_cert, NID_basic_constraints, "CA:FALSE");
    add_ext(cert.get(), issuer_cert, NID_key_usage, "critical,digitalSignature");
    add_ext(cert.get(), issuer_cert, NID_ext_key_usage, "serverAuth");
    if (shape.subject_alt_name) {
      add_ext(cert.get(), issuer_cert, NID_subject_alt_name, ((is_ip_address(host) ? "IP:" : "DNS:") + host).c_str());
    }
  }
  // The identifier is a hash of the public key, so the key must have been set before this.
  add_ext(cert.get(), issuer_cert, NID_subject_key_identifier, "hash");
  EVP_PKEY* signer = issuer ? issuer->key.get() : id.key.get();
  // The signature covers all the fields above, so a change made after this line would break it.
  if (X509_sign(cert.get(), signer, shape.digest()) == 0) {
    throw std::runtime_error("certificate signing failed");
  }
  id.cert = cert;
  return id;
}

// Takes over the BIO and frees it. The data pointer leads into the BIO's own buffer, so the text
// is copied out first.
std::string bio_text(BIO* bio) {
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string text(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return text;
}
} // namespace

std::string Identity::cert_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert.get());
  return bio_text(bio);
}

std::string Identity::key_pem() const {
  BIO* bio = BIO_new(BIO_s_mem());
  // No cipher is given, so the key is written unencrypted and needs no passphrase to load.
  PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
  return bio_text(bio);
}

std::vector<std::uint8_t> Identity::der() const {
  // The first call just measures. The second writes and moves its pointer past the end, which is
  // why it gets a separate variable.
  const int size = i2d_X509(cert.get(), nullptr);
  std::vector<std::uint8_t> out(static_cast<std::size_t>(size));
  unsigned char* p = out.data();
  i2d_X509(cert.get(), &p);
  return out;
}

Identity make_ca(const std::string& name, const CertShape& shape) {
  return make_cert(name, nullptr, std::chrono::hours(-1), std::chrono::hours(24), true, {}, shape);
}

Identity make_server(const std::string& host, const Identity* issuer, std::chrono::hours from, std::chrono::hours to,
                     const CertShape& shape) {
  return make_cert(host, issuer, from, to, false, host, shape);
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  // The temporary stream is closed at the end of this statement, so the text is in the file when
  // the function returns.
  std::ofstream(path, std::ios::binary) << text;
}

} // namespace test_net
