#pragma once

#include <cstdint>

namespace zuvo::platform {

// Why an operation of the secure credential store failed, as the person's own secrets and the
// agents' secrets both hear it; success is never a code. The numbers are the store's own codes.
enum class CredentialStoreError : std::uint8_t {
    EntryAbsent = 0,
    // put_if_absent found an entry already there.
    EntryPresent = 1,
    AccessDenied = 2,
    // The stored secret is not valid text or is ambiguous, or the secret given is not UTF-8.
    EntryMalformed = 3,
    // Any other failure: the store, a limit, the profile folder, or the lock folder or file.
    StoreUnavailable = 4,
    // The entry's lock file is held by another holder (another process or another operation).
    EntryBusy = 5,
};

}  // namespace zuvo::platform
