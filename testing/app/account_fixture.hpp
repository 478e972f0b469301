/*
 * Builds an account host whose session store shares the identity fixture's credential store, and
 * lets tests plant or read the saved session behind the host's back. The session entry lies under
 * the identity's service name with its own user name. build_host must succeed before the host is
 * used, while the session helpers work without it.
 */
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "app/account/account_host.hpp"
#include "app/account/account_session_store.hpp"
#include "app/identity/identity_credential.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::testing {

// An account host for an origin setting (a loopback peer's, with its authority) whose session
// store and identity live in one in-memory credential store.
struct AccountFixture {
    void build_host(std::optional<std::string> origin_setting, std::optional<std::string> authority_pem) {
        auto built =
            app::account::new_account_host({std::move(origin_setting), std::move(authority_pem)},
                                           std::make_shared<app::account::AccountSessionStore>(
                                               identity.store, app::identity::identity_credential_service()));
        ASSERT_TRUE(built) << built.error();
        host = std::make_shared<app::account::AccountHost>(std::move(*built));
    }

    // Clears any earlier entry before writing. Both results are dropped, so a failed write shows
    // only through saved_session().
    void save_session(std::string_view token) {
        (void)identity.backend->remove(session_key());
        (void)identity.backend->write_new(session_key(), SecretBytes(token));
    }
    // Any failed read gives "<absent>", not just a missing entry.
    std::string saved_session() const {
        const auto saved = identity.backend->read(session_key());
        return saved ? std::string(saved->view()) : "<absent>";
    }
    static platform::CredentialKey session_key() {
        return {app::identity::identity_credential_service(),
                std::string(app::account::account_session_user)};
    }

    IdentityFixture identity;
    std::shared_ptr<app::account::AccountHost> host;
};

}  // namespace zuvo::testing
