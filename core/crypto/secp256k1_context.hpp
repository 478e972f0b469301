#pragma once

#include <secp256k1.h>

namespace zuvo::crypto {

// The one libsecp256k1 context of the process, created on first use and only ever passed as
// const afterwards, which the library allows from any number of threads.
const secp256k1_context* secp256k1_shared_context();

}  // namespace zuvo::crypto
