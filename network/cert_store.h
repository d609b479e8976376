#pragma once
// The certificate store the TLS client falls back on when OpenSSL's own locations cannot complete a chain:
// an OpenSSL verification of its own against the system trust store plus an optional extra trust folder.
// It judges the chain at the current time, for TLS server use, at the security level the TLS connection itself
// verifies at (so that the extra trust folder is no way around its refusal of weak signatures and keys), without
// a host-name check (the connection checks the name itself) and without fetching revocation data. It never
// accepts a chain it cannot verify.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ostrel::network {

// OpenSSL's security level of a new TLS client context: the one the system's configuration gives.
int default_security_level();

// `der_chain_leaf_first`: the presented chain, server certificate first, each DER-encoded. Every PEM file
// directly in `extra_trust_folder` (when not empty) is trusted besides the system store. `security_level`
// (OpenSSL's levels) bounds the signature algorithms and key sizes of the chain.
bool platform_trusts_server_chain(const std::vector<std::vector<std::uint8_t>>& der_chain_leaf_first,
                                  const std::filesystem::path& extra_trust_folder = {},
                                  int security_level = default_security_level());

} // namespace ostrel::network
