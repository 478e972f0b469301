/*
 * Holds the context in a function-local static, whose initialisation C++ runs once even when
 * threads race.
 */
#include "core/crypto/secp256k1_context.hpp"

namespace zuvo::crypto {

const secp256k1_context* secp256k1_shared_context() {
    static const secp256k1_context* const context = secp256k1_context_create(SECP256K1_CONTEXT_NONE);
    return context;
}

}  // namespace zuvo::crypto
