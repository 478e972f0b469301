/*
 * Checks the identity host directly: when it reads the saved secret, which texts it accepts, and
 * what a broken step or a sign-out does to later operations. A Fixture supplies the backend and a
 * host; save_identity_text plants an entry, and rebuild_host stands in for restarting the app.
 * That rebuild matters because a host remembers the result of its first successful read, even if
 * that result was nobody. Operations reach the state through run_step, which lets one step in at a
 * time.
 */
#include "app/identity/identity_host.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/identity/identity_operations.hpp"
#include "testing/app/identity_fixture.hpp"

namespace zuvo::app::identity {
namespace {

using Fixture = testing::IdentityFixture;

const std::string damaged =
    "The account saved on this device is damaged; nothing was changed. Contact support before changing "
    "secure "
    "storage.";

// Folds three results into one comparable text: the error, the public key, or "<nobody>" when the
// check succeeded without finding an identity.
std::string restore_outcome(const IdentityHost& host) {
    const auto public_key = identity_restore_check(host);
    if (!public_key) {
        return public_key.error();
    }
    return public_key->value_or("<nobody>");
}

TEST(IdentityKeyCheck, ReadsTheSavedSecretOncePerProcess) {
    Fixture fixture;
    EXPECT_EQ(restore_outcome(*fixture.host), "<nobody>");
    // The same situation has two faces: restoring treats a missing identity as a plain answer,
    // while asking for the public key treats it as an error.
    EXPECT_EQ(identity_public_key(*fixture.host).error(), "Sign in first");
    // Nobody was saved when this process looked; a later entry is only seen after a restart.
    fixture.save_identity_text(Fixture::nsec_of(1));
    EXPECT_EQ(restore_outcome(*fixture.host), "<nobody>");
    fixture.rebuild_host();
    EXPECT_EQ(restore_outcome(*fixture.host), Fixture::public_key_of(1));
    // From here on the store fails, so the right key can only come from what the host already
    // holds.
    fixture.backend->fail_every_call_with(platform::CredentialFailure::Unavailable);
    EXPECT_EQ(identity_public_key(*fixture.host), Fixture::public_key_of(1));
}

// Spaces and a newline around the text are dropped, and an nsec wholly in capitals is valid
// bech32. Mixing the cases is not, so a capital prefix on a lower-case rest is damaged. So is an
// nsec cut to 62 of its 63 characters, a public key in hex, and a lone 0xff byte.
TEST(IdentityKeyCheck, AcceptsSurroundingWhiteSpaceAndRefusesDamagedTexts) {
    std::string uppercase = Fixture::nsec_of(2);
    for (char& character : uppercase) {
        // toupper is undefined for negative values, and a plain char may be negative, so the
        // character goes through unsigned char first.
        character = static_cast<char>(std::toupper(static_cast<unsigned char>(character)));
    }
    const std::pair<std::string, std::string> cases[] = {
        {"  " + Fixture::nsec_of(2) + "\n", Fixture::public_key_of(2)},
        {uppercase, Fixture::public_key_of(2)},
        {"NSEC1" + Fixture::nsec_of(2).substr(5), damaged},
        {Fixture::nsec_of(2).substr(0, 62), damaged},
        {Fixture::public_key_of(2), damaged},
        {std::string(1, '\xff'), damaged},
    };
    for (const auto& [saved, expected] : cases) {
        SCOPED_TRACE(saved);
        // A new host for each case, since a host that has accepted one key would not read the next
        // text.
        Fixture fixture;
        fixture.save_identity_text(saved);
        EXPECT_EQ(restore_outcome(*fixture.host), expected);
    }
}

// Unlike a key or a finding of nobody, a failure is not remembered. The same host moves from
// damaged to denied to signed in as the store changes, without a rebuild.
TEST(IdentityKeyCheck, ADamagedOrUnreadableEntryIsReadAgainByEveryOperation) {
    Fixture fixture;
    fixture.save_identity_text("nsec1damaged");
    EXPECT_EQ(restore_outcome(*fixture.host), damaged);
    EXPECT_EQ(identity_public_key(*fixture.host).error(), damaged);

    fixture.backend->fail_every_call_with(platform::CredentialFailure::AccessDenied);
    EXPECT_EQ(restore_outcome(*fixture.host),
              "Secure storage access was denied. Allow access and retry; nothing was changed.");

    // Passing no failure makes the backend answer normally again.
    fixture.backend->fail_every_call_with(std::nullopt);
    fixture.save_identity_text(Fixture::nsec_of(3));
    EXPECT_EQ(restore_outcome(*fixture.host), Fixture::public_key_of(3));
}

TEST(IdentityFrame, AStepThatFailsAbnormallyPoisonsTheLock) {
    Fixture fixture;
    // The return type is written out because the body only throws and leaves nothing to deduce it
    // from. run_step catches the exception and answers with an error instead.
    const auto failed = fixture.host->run_step(
        [](IdentityState&) -> std::expected<int, std::string> { throw std::runtime_error("step broke"); });
    EXPECT_EQ(failed.error(), "Identity operation could not complete");
    EXPECT_EQ(restore_outcome(*fixture.host), "Identity is unavailable; restart the app");
    // These inputs would be refused on their own, but the poisoned lock answers first. After a
    // sign-out it is the other way round: there the input check still comes before the refusal.
    EXPECT_EQ(identity_authorize_agent(*fixture.host, "", "BAD").error(),
              "Identity is unavailable; restart the app");
    // Sign-out still gets through a poisoned lock.
    fixture.host->begin_sign_out();
    // The poisoned state outranks the sign-out, so the text stays the same and does not become
    // "Zuvo is signing out".
    EXPECT_EQ(restore_outcome(*fixture.host), "Identity is unavailable; restart the app");
}

// Eight threads start on a host that has read nothing yet, so one of them makes the first read and
// the others must find its result.
TEST(IdentityFrame, StepsRunOneAtATimeAndTheFirstReadIsShared) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(4));
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<std::string> answers(8);
    std::vector<std::thread> threads;
    for (std::size_t index = 0; index < answers.size(); ++index) {
        threads.emplace_back([&, index] {
            // Each thread writes its own slot and the vector keeps its size, so the answers need
            // no lock; they are read after the joins.
            answers[index] =
                *fixture.host->run_step([&](IdentityState& state) -> std::expected<std::string, std::string> {
                    if (inside.fetch_add(1) != 0) {
                        overlapped = true;
                    }
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                    auto public_key = identity_keys(state);
                    // The lookup lies between the raise and the drop of the count, so the first
                    // read of the store is part of the span that must not overlap.
                    inside.fetch_sub(1);
                    return public_key.value().value();
                });
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_FALSE(overlapped);
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer, Fixture::public_key_of(4));
    }
}

// The key is loaded before the sign-out, so the refusals below are not just the answers of a host
// that never had one.
TEST(IdentityFrame, SigningOutWipesTheKeyAndRefusesEveryLaterUse) {
    Fixture fixture;
    fixture.save_identity_text(Fixture::nsec_of(5));
    ASSERT_EQ(restore_outcome(*fixture.host), Fixture::public_key_of(5));
    fixture.host->begin_sign_out();

    EXPECT_EQ(restore_outcome(*fixture.host), "Zuvo is signing out");
    EXPECT_EQ(identity_public_key(*fixture.host).error(), "Zuvo is signing out");
    EXPECT_EQ(identity_sign_request_auth(*fixture.host, {}).error(), "Zuvo is signing out");
    // The work would answer 1, so receiving the sign-out text instead shows that its result was
    // not used.
    const auto work = identity_run_blocking(*fixture.host, [](const SecretBytes&, const std::string&) {
        return std::expected<int, std::string>(1);
    });
    EXPECT_EQ(work.error(), "Zuvo is signing out");
    // run_step itself still runs after a sign-out, which makes it possible to look at the state:
    // the held key now has size 0.
    const auto secret_key_size = fixture.host->run_step([](IdentityState& state) {
        return std::expected<std::size_t, std::string>(state.secret_key().size());
    });
    EXPECT_EQ(secret_key_size, 0u);
    // Checks of the inputs still answer first.
    EXPECT_EQ(identity_authorize_agent(*fixture.host, "", "AB").error(),
              "Agent pubkey must be 64 lowercase hex characters");
}

TEST(IdentityFrame, BlockingWorkGetsTheSignedInKeys) {
    Fixture fixture;
    const auto nobody = identity_run_blocking(*fixture.host, [](const SecretBytes&, const std::string&) {
        return std::expected<int, std::string>(1);
    });
    EXPECT_EQ(nobody.error(), "Sign in first");

    fixture.save_identity_text(Fixture::nsec_of(6));
    // Needed because the host has already settled on nobody and would not notice the new entry.
    fixture.rebuild_host();
    // Derives the public key from the secret it receives and joins it to the public key it was
    // given. Equal halves prove that the two arguments belong together.
    const auto keys = identity_run_blocking(
        *fixture.host, [](const SecretBytes& secret_key, const std::string& public_key) {
            return std::expected<std::string, std::string>(*crypto::public_key_hex(secret_key.bytes()) + "/" +
                                                           public_key);
        });
    EXPECT_EQ(keys, Fixture::public_key_of(6) + "/" + Fixture::public_key_of(6));
}

}  // namespace
}  // namespace zuvo::app::identity
