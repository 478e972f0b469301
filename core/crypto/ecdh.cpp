/*
 * Computes a raw ECDH secret with libsecp256k1: the secret key is checked, the peer's x-only key
 * becomes a curve point, and a callback hands out the product's x coordinate.
 */
#include "core/crypto/ecdh.hpp"

#include <secp256k1_ecdh.h>

#include <algorithm>

#include "core/crypto/secp256k1_context.hpp"

namespace zuvo::crypto {
namespace {

// Replaces the library's default callback, which would hash the point; returning 1 reports
// success.
int copy_x_coordinate(unsigned char* output, const unsigned char* x, const unsigned char*, void*) {
    std::copy_n(x, 32, output);
    return 1;
}

}  // namespace

std::expected<SecretBytes, std::string> ecdh_shared_x(std::span<const std::uint8_t> secret_key,
                                                      const PublicKey& peer) {
    if (!is_valid_secret_key(secret_key)) {
        return std::unexpected("invalid secret key");
    }
    const secp256k1_context* context = secp256k1_shared_context();
    // An x-only key carries no parity, so the prefix 0x02 selects the even y. Parsing fails when
    // no curve point has this x.
    std::array<std::uint8_t, 33> compressed{0x02};
    std::copy(peer.begin(), peer.end(), compressed.begin() + 1);
    secp256k1_pubkey point;
    if (!secp256k1_ec_pubkey_parse(context, &point, compressed.data(), compressed.size())) {
        return std::unexpected("invalid public key");
    }
    SecretBytes shared_x(32);
    if (!secp256k1_ecdh(context, shared_x.data(), &point, secret_key.data(), copy_x_coordinate, nullptr)) {
        return std::unexpected("invalid secret key");
    }
    return shared_x;
}

}  // namespace zuvo::crypto
