/*
 * Checks whether a server's DER certificate chain leads to a trusted root, with an OpenSSL
 * verification separate from the connection's own. The first certificate becomes the leaf and the
 * rest untrusted helpers for building the path. A store built anew for each call supplies the
 * roots, and a verify context joins the three. A chain that cannot be decoded or set up counts as
 * not trusted.
 */
#include "network/cert_store.h"

#include <memory>
#include <system_error>

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include "network/logger.h"

namespace ostrel::network {

namespace {
struct StoreFree {
  void operator()(X509_STORE* s) const { X509_STORE_free(s); }
};
struct StoreCtxFree {
  void operator()(X509_STORE_CTX* c) const { X509_STORE_CTX_free(c); }
};
struct CertStackFree {
  // Frees the certificates along with the stack, so the stack must own each one pushed.
  void operator()(STACK_OF(X509) * s) const { sk_X509_pop_free(s, X509_free); }
};
struct CertFree {
  void operator()(X509* c) const { X509_free(c); }
};

std::unique_ptr<X509, CertFree> decode(const std::vector<std::uint8_t>& der) {
  // d2i_X509 moves p past what it parsed: an 880-byte certificate in a 900-byte buffer leaves p 20
  // bytes short of the end, which gives null.
  const unsigned char* p = der.data();
  std::unique_ptr<X509, CertFree> cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
  if (cert && p != der.data() + der.size()) {
    return nullptr; // trailing bytes: not one certificate
  }
  return cert;
}

std::unique_ptr<X509_STORE, StoreFree> trust_store(const std::filesystem::path& extra) {
  std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
  if (!store || X509_STORE_set_default_paths(store.get()) != 1) {
    return nullptr;
  }
  if (extra.empty()) {
    return store;
  }
  std::error_code ec;
  // A folder that cannot be opened yields no entries, leaving the default paths alone. Subfolders
  // are not entered.
  for (const auto& entry : std::filesystem::directory_iterator(extra, ec)) {
    if (entry.is_regular_file(ec)) {
      // A file that holds no certificate adds nothing; the others still count.
      if (X509_STORE_load_file(store.get(), entry.path().c_str()) != 1) {
        get_logger()->warn("Trust file {} holds no certificate", entry.path().string());
      }
    }
  }
  ERR_clear_error();
  return store;
}
} // namespace

int default_security_level() {
  static const int level = [] {
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> ctx(SSL_CTX_new(TLS_client_method()), &SSL_CTX_free);
    // Without a context the strictest level any default has had.
    return ctx ? SSL_CTX_get_security_level(ctx.get()) : 2;
  }();
  return level;
}

bool platform_trusts_server_chain(const std::vector<std::vector<std::uint8_t>>& der_chain_leaf_first,
                                  const std::filesystem::path& extra_trust_folder, int security_level) {
  if (der_chain_leaf_first.empty()) {
    return false;
  }
  auto leaf = decode(der_chain_leaf_first.front());
  std::unique_ptr<STACK_OF(X509), CertStackFree> untrusted(sk_X509_new_null());
  if (!leaf || !untrusted) {
    return false;
  }
  for (std::size_t i = 1; i < der_chain_leaf_first.size(); ++i) {
    auto cert = decode(der_chain_leaf_first[i]);
    if (!cert || sk_X509_push(untrusted.get(), cert.get()) == 0) {
      return false;
    }
    // The push stored the bare pointer, so ownership passes to the stack only now, after it
    // succeeded; otherwise the certificate would be freed twice.
    cert.release();
  }
  auto store = trust_store(extra_trust_folder);
  // The context borrows the store, leaf and stack; declared last, it is freed first.
  std::unique_ptr<X509_STORE_CTX, StoreCtxFree> ctx(X509_STORE_CTX_new());
  if (!store || !ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1) {
    return false;
  }
  if (X509_STORE_CTX_set_purpose(ctx.get(), X509_PURPOSE_SSL_SERVER) != 1) {
    return false;
  }
  X509_VERIFY_PARAM_set_auth_level(X509_STORE_CTX_get0_param(ctx.get()), security_level);
  // Errors can also return a negative value, so only 1 counts as trusted.
  const bool trusted = X509_verify_cert(ctx.get()) == 1;
  if (!trusted) {
    get_logger()->debug("Certificate chain not trusted: {}",
                        X509_verify_cert_error_string(X509_STORE_CTX_get_error(ctx.get())));
  }
  // Entries left in this thread's error queue could be mistaken for a failure of a later TLS call.
  ERR_clear_error();
  return trusted;
}

} // namespace ostrel::network
