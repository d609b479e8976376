#pragma once
// The certificate store the TLS client falls back on when OpenSSL's own locations cannot complete a chain:
// an OpenSSL verification of its own against the system trust store plus an optional extra trust folder.
// It judges the chain at the current time, for TLS server use, without a host-name check (the connection
// checks the name itself) and without fetching revocation data. It never accepts a chain it cannot verify.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ostrel::network {

// `der_chain_leaf_first`: the presented chain, server certificate first, each DER-encoded. Every PEM file
// directly in `extra_trust_folder` (when not empty) is trusted besides the system store.
bool platform_trusts_server_chain(const std::vector<std::vector<std::uint8_t>>& der_chain_leaf_first,
                                  const std::filesystem::path& extra_trust_folder = {});

} // namespace ostrel::network
