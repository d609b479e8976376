// The HTTPS client against an in-test TLS server whose certificates are made here; the certificate store
// trusts the test CA only through its extra trust folder (or OpenSSL through SSL_CERT_FILE).

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <openssl/x509v3.h>

#include "network/cert_store.h"
#include "network/hclient.h"
#include "network/http_client.h"
#include "network/network_context.h"
#include "network/support/net_peers.h"
#include "network/support/tls_server.h"
#include "support/log_capture.h"

using namespace ostrel::network;
using namespace ostrel::network::client;
using test_net::Identity;

namespace {

// The process id in the path keeps test runs going on at the same time out of each other's
// folders.
std::filesystem::path scratch(const std::string& name) {
  auto dir = std::filesystem::temp_directory_path() / ("kelvo_tls_" + std::to_string(::getpid())) / name;
  std::filesystem::create_directories(dir);
  return dir;
}

// Shares two CAs and two folders among the tests, so the keys are made once for the suite. The
// trust folder holds both CAs, and ChainVerdicts adds a third; the other folder stays empty for
// cases in which the store must not know the CA.
class TlsClientTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    ca = new Identity(test_net::make_ca("Kelvo Test CA"));
    weak_ca = new Identity(test_net::make_ca("Kelvo Weak CA", {EVP_sha256, 1024}));
    trust = scratch("trust");
    empty_trust = scratch("empty");
    test_net::write_file(trust / "ca.pem", ca->cert_pem());
    test_net::write_file(trust / "weak-ca.pem", weak_ca->cert_pem());
    // A file that holds no certificate lies beside the CAs, so the accepted cases also show that
    // it does not keep them from being loaded.
    test_net::write_file(trust / "notes.txt", "not a certificate");
  }
  static void TearDownTestSuite() {
    delete ca;
    delete weak_ca;
    // The parent is this process's own folder, so both folders and the CA file written by
    // ChainVerdicts go with it.
    std::filesystem::remove_all(trust.parent_path());
  }

  static ClientOptions options(const std::filesystem::path& folder) {
    ClientOptions o;
    // A step that hangs fails after 2 seconds instead of holding up the suite.
    o.step_timeout = std::chrono::milliseconds(2000);
    o.extra_trust_folder = folder;
    return o;
  }

  static inline Identity* ca = nullptr;
  static inline Identity* weak_ca = nullptr; // RSA of 1024 bits
  static inline std::filesystem::path trust;
  static inline std::filesystem::path empty_trust;
};

test_net::TlsServer::Handler answer_ok() {
  return [](const test_net::TlsRequest&) { return std::optional<std::string>("ok"); };
}

// Runs a table of server certificates against the ways a CA can be trusted. Each case gets a fresh
// server, context and client, and a refusal shows as a null client together with a logged
// handshake error.
TEST_F(TlsClientTest, ChainVerdicts) {
  const auto leaf = test_net::make_server("localhost", ca);
  // Valid from 48 to 24 hours ago, so it ran out a day before the test.
  const auto expired = test_net::make_server("localhost", ca, std::chrono::hours(-48), std::chrono::hours(-24));
  const auto other_name = test_net::make_server("other.test", ca);
  const auto self_signed = test_net::make_server("localhost", nullptr);
  const auto hour = std::chrono::hours(1);
  const auto day = std::chrono::hours(24);
  // Only this certificate's signature uses SHA-1; the CA that issued it is signed with SHA-256, so
  // a refusal is due to the server certificate.
  const auto sha1 = test_net::make_server("localhost", ca, -hour, day, {EVP_sha1});
  // MD5 signatures exist only with RSA keys.
  const auto rsa_ca = test_net::make_ca("Kelvo RSA CA", {EVP_sha256, 2048});
  // The RSA CA has to be trusted as well, or the MD5 case would be refused for an unknown CA and
  // prove nothing about the digest. The SHA-256 certificate of the same CA is the accepted
  // counterpart.
  test_net::write_file(trust / "rsa-ca.pem", rsa_ca.cert_pem());
  const auto md5 = test_net::make_server("localhost", &rsa_ca, -hour, day, {EVP_md5});
  const auto of_rsa_ca = test_net::make_server("localhost", &rsa_ca);
  const auto of_weak_ca = test_net::make_server("localhost", weak_ca);
  // The 0 keeps the P-256 key, and false leaves out subjectAltName, so the host stands in the
  // Common Name alone.
  const auto common_name_only = test_net::make_server("localhost", ca, -hour, day, {EVP_sha256, 0, false});
  const auto address = test_net::make_server("127.0.0.1", ca);
  const auto address_in_common_name = test_net::make_server("127.0.0.1", ca, -hour, day, {EVP_sha256, 0, false});
  struct Case {
    const char* name;
    const Identity* server;
    bool send_ca;
    bool trust_folder;
    bool openssl_trusts; // the CA in SSL_CERT_FILE
    // 0 leaves the server's default range; another value becomes both its lowest and its highest
    // version.
    int max_version;
    bool accepted;
    const Identity* issuer = nullptr; // the suite's CA when none
    const char* host = "localhost";
  };
  // Most refusals have an accepted counterpart that differs in one respect, which pins down the
  // reason. For example, the leaf sent with its CA is accepted with the trust folder and refused
  // with the empty one, so sending a CA along does not make it trusted.
  const Case cases[] = {
      {"trusted by the store, whole chain sent", &leaf, true, true, false, 0, true},
      {"trusted by the store, server certificate alone", &leaf, false, true, false, 0, true},
      {"trusted by OpenSSL", &leaf, false, false, true, 0, true},
      {"CA trusted nowhere", &leaf, true, false, false, 0, false},
      {"expired", &expired, true, true, false, 0, false},
      {"expired, OpenSSL trusts the CA", &expired, true, false, true, 0, false},
      {"wrong host", &other_name, true, true, false, 0, false},
      {"wrong host, OpenSSL trusts the CA", &other_name, true, false, true, 0, false},
      {"self-signed, untrusted", &self_signed, false, true, false, 0, false},
      {"server offers TLS 1.3 only", &leaf, true, true, false, 0x0304, true},
      {"server offers TLS 1.1 only", &leaf, true, true, false, 0x0302, false},
      // Weak certificates are refused whichever way their CA is trusted.
      {"SHA-1 signed, trusted by the store", &sha1, false, true, false, 0, false},
      {"SHA-1 signed, trusted by the store, whole chain sent", &sha1, true, true, false, 0, false},
      {"SHA-1 signed, OpenSSL trusts the CA", &sha1, false, false, true, 0, false},
      {"RSA CA, SHA-256 signed, trusted by the store", &of_rsa_ca, false, true, false, 0, true, &rsa_ca},
      {"MD5 signed, trusted by the store", &md5, false, true, false, 0, false, &rsa_ca},
      {"MD5 signed, OpenSSL trusts the CA", &md5, false, false, true, 0, false, &rsa_ca},
      {"1024-bit RSA CA, trusted by the store", &of_weak_ca, false, true, false, 0, false, weak_ca},
      {"1024-bit RSA CA, trusted by the store, whole chain sent", &of_weak_ca, true, true, false, 0, false, weak_ca},
      {"1024-bit RSA CA, OpenSSL trusts it", &of_weak_ca, false, false, true, 0, false, weak_ca},
      // Names are matched against subjectAltName alone.
      {"host only in the Common Name, trusted by the store", &common_name_only, false, true, false, 0, false},
      {"host only in the Common Name, OpenSSL trusts the CA", &common_name_only, false, false, true, 0, false},
      {"address in subjectAltName", &address, false, true, false, 0, true, nullptr, "127.0.0.1"},
      {"address only in the Common Name", &address_in_common_name, false, true, false, 0, false, nullptr, "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Identity& issuer = c.issuer != nullptr ? *c.issuer : *ca;
    // Kept beside the trust folder, not in it, since otherwise the store would trust this CA too.
    // Each case overwrites it with its own issuer.
    const auto ca_file = trust.parent_path() / "ca-file.pem";
    test_net::write_file(ca_file, issuer.cert_pem());
    test_net::TlsServerOptions server_options;
    if (c.max_version != 0) {
      // The lower end has to move as well: a maximum of 0x0302 under the default minimum of 0x0303
      // would leave no version to offer.
      server_options.min_version = c.max_version;
      server_options.max_version = c.max_version;
    }
    std::vector<Identity> chain;
    if (c.send_ca) {
      chain.push_back(issuer);
    }
    test_net::TlsServer server(*c.server, chain, answer_ok(), server_options);
    // The variable is set before the context exists and removed once create_client has returned,
    // so the next case starts without it.
    if (c.openssl_trusts) {
      ::setenv("SSL_CERT_FILE", ca_file.c_str(), 1);
    }
    test_support::LogCapture log("OstrelNet");
    NetworkContext context;
    auto client = context.create_client(c.host, std::to_string(server.port()), true, 11,
                                        options(c.trust_folder ? trust : empty_trust));
    ::unsetenv("SSL_CERT_FILE");
    // An untrusted server must already fail in create_client, before a request could be sent.
    EXPECT_EQ(client != nullptr, c.accepted);
    if (client) {
      EXPECT_EQ(client->get("/x"), "ok");
      // The connection create_client makes to try the server carries no request, so only the get
      // is recorded. The assertion also guards the index below.
      ASSERT_EQ(server.requests().size(), 1u);
      // An address is not sent as a name.
      EXPECT_EQ(server.requests()[0].sni, std::string(c.host) == "localhost" ? "localhost" : "");
    } else {
      // The text has to match the log letter for letter, its spelling included.
      EXPECT_TRUE(log.contains("Excpetion ' handshake: ")) << log.text();
      EXPECT_TRUE(log.contains(" ' on Connecting Https to Server " + std::string(c.host) + ":" +
                               std::to_string(server.port())));
    }
  }
}

// The connection's own host rules, applied to certificates named with wildcards (such names resolve nowhere here,
// so they are matched the way the handshake matches them rather than through one).
TEST_F(TlsClientTest, AWildcardNamesOnlyAWholeLeftmostLabel) {
  struct Case {
    const char* certificate_name;
    const char* host;
    bool matched;
  };
  // "*.relay.test" stands for exactly one label: it fits foo.relay.test, but not a.foo.relay.test
  // with two labels or relay.test with none. A star that is part of a label, or stands in a later
  // one, matches nothing.
  const Case cases[] = {
      {"*.relay.test", "foo.relay.test", true},    {"foo.relay.test", "foo.relay.test", true},
      {"f*.relay.test", "foo.relay.test", false},  {"*o.relay.test", "foo.relay.test", false},
      {"f*o.relay.test", "foo.relay.test", false}, {"*.relay.test", "a.foo.relay.test", false},
      {"*.relay.test", "relay.test", false},       {"foo.*.test", "foo.relay.test", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.certificate_name) + " for " + c.host);
    // The pattern contains letters, so make_server writes it into subjectAltName as a DNS name.
    const auto server = test_net::make_server(c.certificate_name, ca);
    // The length 0 tells OpenSSL that the host is a terminated string. Only a result of 1 is a
    // match; 0 and the negative error codes count as none.
    EXPECT_EQ(X509_check_host(server.cert.get(), c.host, 0, client::host_check_flags(), nullptr) == 1, c.matched);
  }
}

TEST_F(TlsClientTest, ServerClosingWithoutItsAlertIsACleanClose) {
  const auto leaf = test_net::make_server("localhost", ca);
  test_net::TlsServerOptions server_options;
  // The server then waits for the client's closing alert and closes the connection without one of
  // its own.
  server_options.close_notify = false;
  test_net::TlsServer server(leaf, {*ca}, answer_ok(), server_options);
  NetworkContext context;
  auto client = context.create_client("localhost", std::to_string(server.port()), true, 11, options(trust));
  ASSERT_TRUE(client);
  // Posted twice to show that the client is still usable after a close of this kind.
  EXPECT_EQ(client->post("/a", nlohmann::json::object()), "ok");
  EXPECT_EQ(client->post("/a", nlohmann::json::object()), "ok");
  // The probe and two requests: a fresh TLS connection each.
  EXPECT_EQ(server.handshakes_done(), 3);
}

// The connect succeeds through the listener's backlog, so the time runs out in the handshake, as
// the log line must show. The shorter limit of 200 ms keeps the test quick.
TEST_F(TlsClientTest, ASilentServerFailsTheHandshakeInTime) {
  test_net::SilentListener silent;
  NetworkContext context;
  ClientOptions quick = options(trust);
  quick.step_timeout = std::chrono::milliseconds(200);
  test_support::LogCapture log("OstrelNet");
  EXPECT_EQ(context.create_client("localhost", std::to_string(silent.port()), true, 11, quick), nullptr);
  EXPECT_TRUE(log.contains("Excpetion ' handshake: ")) << log.text();
}

// Calls the store's check directly, without a connection. Chains are DER certificates with the
// server's first.
TEST_F(TlsClientTest, CertificateStoreJudgesOnlyWhatItCanVerify) {
  const auto leaf = test_net::make_server("localhost", ca);
  const auto expired = test_net::make_server("localhost", ca, std::chrono::hours(-48), std::chrono::hours(-24));
  EXPECT_TRUE(platform_trusts_server_chain({leaf.der(), ca->der()}, trust));
  // The CA is missing from the chain here, so it has to be found in the folder.
  EXPECT_TRUE(platform_trusts_server_chain({leaf.der()}, trust));
  // The same chain with an empty folder, and then with none, is refused: a CA that merely arrives
  // with the chain earns no trust.
  EXPECT_FALSE(platform_trusts_server_chain({leaf.der(), ca->der()}, empty_trust));
  EXPECT_FALSE(platform_trusts_server_chain({leaf.der(), ca->der()}));
  EXPECT_FALSE(platform_trusts_server_chain({expired.der()}, trust));
  // An empty chain, and one whose bytes are no certificate, must give false instead of an
  // exception.
  EXPECT_FALSE(platform_trusts_server_chain({}, trust));
  EXPECT_FALSE(platform_trusts_server_chain({{0x30, 0x03, 0x02, 0x01, 0x00}}, trust));
  // A CA certificate is no server certificate.
  EXPECT_FALSE(platform_trusts_server_chain({ca->der()}, trust));
  // The security level decides about weak chains: refused at the default, taken where the level allows them.
  const auto sha1 = test_net::make_server("localhost", ca, std::chrono::hours(-1), std::chrono::hours(24), {EVP_sha1});
  const auto of_weak_ca = test_net::make_server("localhost", weak_ca);
  // The refusals below use the default level, and at level 0 the same chains are accepted, so they
  // depend on this.
  EXPECT_GE(default_security_level(), 1);
  // One certificate is weak by its SHA-1 signature, the other by its CA's 1024-bit key. Chain and
  // folder stay the same in both checks, so the level alone decides the result.
  for (const auto* weak : {&sha1, &of_weak_ca}) {
    EXPECT_FALSE(platform_trusts_server_chain({weak->der()}, trust));
    EXPECT_TRUE(platform_trusts_server_chain({weak->der()}, trust, 0));
  }
}

} // namespace
