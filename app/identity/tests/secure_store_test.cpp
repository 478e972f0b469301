/*
 * Pins down SecureStore's rules over an in-memory backend: an entry is written only when absent,
 * limits and text are checked before writing, changes take a lock file per entry, and reads take
 * none. Since the test and the store share the backend, a test can plant bytes the store would
 * refuse, make calls fail, or look past the store to see that nothing was written. A migration is
 * a copy under these same rules and leaves its source in place.
 */
#include "app/identity/secure_store.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>

#include "platform/credentials/memory_credential_backend.hpp"
#include "platform/lock_file.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::identity {
namespace {

using platform::CredentialFailure;

SecretBytes secret_of(std::string_view text) {
    return SecretBytes(text);
}

// A read as a comparable text: the secret itself, "<absent>", or "<code N>".
std::string read_outcome(const SecureStore& store, std::string_view service, std::string_view user) {
    const auto secret = store.get(service, user);
    if (!secret) {
        return "<code " + std::to_string(static_cast<int>(secret.error())) + ">";
    }
    return secret->has_value() ? std::string((*secret)->view()) : "<absent>";
}

class SecureStoreTest : public ::testing::Test {
protected:
    // Repeats the store's own layout of lock files, so that a test can hold or inspect the lock of
    // a given entry.
    std::filesystem::path lock_path(std::string_view service, std::string_view user) const {
        return m_profile / ".zuvo" / "credential-locks" / credential_lock_file_name(service, user);
    }

    // Comes before m_store because the store takes its path on construction.
    zuvo::testing::TemporaryFolder m_profile;
    // Shared with the store, which lets a test act on the entries directly.
    std::shared_ptr<platform::MemoryCredentialBackend> m_backend =
        std::make_shared<platform::MemoryCredentialBackend>();
    SecureStore m_store{m_backend, m_profile.path()};
};

// The names are fixed values because programs that share a profile folder exclude each other only
// if they derive the same file name for an entry.
TEST(CredentialLockFileName, IsTheDigestOfServiceZeroByteAndUser) {
    EXPECT_EQ(credential_lock_file_name("com.zuvo.app.desktop.identity", "human"),
              "7fb5f3a0db9d41f8f4f00532770a0894061787ee2ab69ae37420064dc9444bac.lock");
    EXPECT_EQ(credential_lock_file_name("ab", "c"),
              "6c032e631d39a14d85aff7e319546af701e26c97b57ca95fbfe9c6ba855f67bf.lock");
    // The zero byte keeps names apart that plain concatenation would merge.
    EXPECT_NE(credential_lock_file_name("ab", "c"), credential_lock_file_name("a", "bc"));
    // The user alone doesn't decide the name; the same user under two services gets two locks.
    EXPECT_NE(credential_lock_file_name("S", "human"), credential_lock_file_name("T", "human"));
}

TEST_F(SecureStoreTest, StoresOnlyWhenAbsentAndDeletes) {
    EXPECT_EQ(read_outcome(m_store, "S", "human"), "<absent>");
    ASSERT_TRUE(m_store.put_if_absent("S", "human", secret_of("first")));
    // The first change creates the lock file along with its folders.
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_path("S", "human")));

    EXPECT_EQ(m_store.put_if_absent("S", "human", secret_of("second")).error(),
              SecureStoreError::EntryPresent);
    EXPECT_EQ(read_outcome(m_store, "S", "human"), "first");
    // Entries are told apart by service and user together, so another user of "S" sees nothing.
    EXPECT_EQ(read_outcome(m_store, "S", "account-session"), "<absent>");

    EXPECT_TRUE(m_store.remove("S", "human"));
    EXPECT_EQ(m_store.remove("S", "human").error(), SecureStoreError::EntryAbsent);
    EXPECT_EQ(read_outcome(m_store, "S", "human"), "<absent>");
    // The lock file outlives its entry.
    EXPECT_TRUE(std::filesystem::is_regular_file(lock_path("S", "human")));
}

TEST_F(SecureStoreTest, EnforcesLimitsAndTextBeforeWriting) {
    const std::string astral = "\xf0\x9f\x94\x91";  // two UTF-16 code units
    std::string astral_1280;
    // 640 characters of two units each make 1280 UTF-16 units, though they take 2560 bytes in
    // UTF-8.
    for (int index = 0; index < 640; ++index) {
        astral_1280 += astral;
    }
    // An empty error means the entry must be stored and read back unchanged.
    struct Case {
        std::string service;
        std::string user;
        std::string secret;
        std::optional<SecureStoreError> error;
    };
    // Each limit is tried at its last allowed value and one past it. Secrets may have 1280 UTF-16
    // units, users 513 characters. A target name may have 32767: a service of 32767 - 6 plus the
    // full stop and "human" is 32767 and passes, while one more character makes 32768 and fails.
    // Breaking a limit gives StoreUnavailable, broken UTF-8 gives EntryMalformed, and an empty
    // secret is allowed.
    const Case cases[] = {
        {"S1", "human", std::string(1280, 'k'), std::nullopt},
        {"S2", "human", std::string(1281, 'k'), SecureStoreError::StoreUnavailable},
        {"S3", "human", astral_1280, std::nullopt},
        {"S4", "human", astral_1280 + "k", SecureStoreError::StoreUnavailable},
        {"S5", "human", "", std::nullopt},
        {"S6", std::string(513, 'u'), "k", std::nullopt},
        {"S7", std::string(514, 'u'), "k", SecureStoreError::StoreUnavailable},
        // The entry's target name is the user, a full stop and the service.
        {std::string(32'767 - 5, 's'), "human", "k", SecureStoreError::StoreUnavailable},
        {std::string(32'767 - 6, 's'), "human", "k", std::nullopt},
        {"S8", "human", "\xff", SecureStoreError::EntryMalformed},
        {"S9", "human", "\xc0\xaf", SecureStoreError::EntryMalformed},       // overlong "/"
        {"S10", "human", "\xed\xa0\x80", SecureStoreError::EntryMalformed},  // a lone surrogate
        {"S11", "human", "abc\xe2\x82", SecureStoreError::EntryMalformed},   // cut short
    };
    for (const Case& entry : cases) {
        // The service is cut to 8 characters because two of the cases have names of over 32,000.
        SCOPED_TRACE(entry.service.substr(0, 8) + " " + std::to_string(entry.user.size()) + " " +
                     std::to_string(entry.secret.size()));
        const auto stored = m_store.put_if_absent(entry.service, entry.user, secret_of(entry.secret));
        if (entry.error) {
            ASSERT_FALSE(stored);
            EXPECT_EQ(stored.error(), *entry.error);
            // Asks the backend rather than the store, so a value written before the refusal would
            // show up.
            EXPECT_FALSE(m_backend->read({entry.service, entry.user}));
        } else {
            EXPECT_TRUE(stored);
            EXPECT_EQ(read_outcome(m_store, entry.service, entry.user), entry.secret);
        }
    }
}

TEST_F(SecureStoreTest, SavedBytesThatAreNotTextAreMalformed) {
    // Planted through the backend, because the store itself refuses such bytes.
    ASSERT_TRUE(m_backend->write_new({"S", "human"}, secret_of("nsec\xff")));
    // The number is written out so that a renumbering of the error codes fails the test.
    EXPECT_EQ(read_outcome(m_store, "S", "human"), "<code 3>");
    // A put looks at the entry already there, and an unreadable one is reported as malformed
    // rather than as present.
    EXPECT_EQ(m_store.put_if_absent("S", "human", secret_of("new")).error(),
              SecureStoreError::EntryMalformed);
    EXPECT_EQ(m_store.migrate("S", "T", "human").error(), SecureStoreError::EntryMalformed);
}

// Each backend failure must come out as the same store error from all four operations. An
// ambiguous entry counts as malformed, not as an unavailable store.
TEST_F(SecureStoreTest, MapsStoreFailuresToCodes) {
    const std::pair<CredentialFailure, SecureStoreError> cases[] = {
        {CredentialFailure::AccessDenied, SecureStoreError::AccessDenied},
        {CredentialFailure::Ambiguous, SecureStoreError::EntryMalformed},
        {CredentialFailure::Unavailable, SecureStoreError::StoreUnavailable},
    };
    for (const auto& [failure, error] : cases) {
        // The setting holds for all later calls, until the next pass replaces it.
        m_backend->fail_every_call_with(failure);
        EXPECT_EQ(read_outcome(m_store, "S", "human"),
                  "<code " + std::to_string(static_cast<int>(error)) + ">");
        EXPECT_EQ(m_store.put_if_absent("S", "human", secret_of("k")).error(), error);
        EXPECT_EQ(m_store.remove("S", "human").error(), error);
        EXPECT_EQ(m_store.migrate("S", "T", "human").error(), error);
    }
}

// The three profiles that give no lock folder are none at all, a relative path, and a folder where
// ".zuvo" is already a file. Without a lock a change must not go ahead, but a read still answers.
TEST_F(SecureStoreTest, ChangesNeedAUsableLockFolderButReadsDoNot) {
    ASSERT_TRUE(m_backend->write_new({"S", "human"}, secret_of("saved")));
    zuvo::testing::TemporaryFolder file_in_the_way;
    // A plain file of this name prevents a folder of the same name from being created.
    std::ofstream(file_in_the_way / ".zuvo").put('x');
    const std::optional<std::filesystem::path> profiles[] = {
        std::nullopt, std::filesystem::path("relative/home"), file_in_the_way.path()};
    for (const auto& profile : profiles) {
        const SecureStore store(m_backend, profile);
        // On the second and third passes this also shows that the refused remove before it deleted
        // nothing.
        EXPECT_EQ(read_outcome(store, "S", "human"), "saved");
        EXPECT_EQ(store.put_if_absent("T", "human", secret_of("k")).error(),
                  SecureStoreError::StoreUnavailable);
        EXPECT_EQ(store.remove("S", "human").error(), SecureStoreError::StoreUnavailable);
        EXPECT_EQ(store.migrate("S", "T", "human").error(), SecureStoreError::StoreUnavailable);
    }
    // Both the put and the migration aimed at "T", so one look covers both.
    EXPECT_FALSE(m_backend->read({"T", "human"}));
}

TEST_F(SecureStoreTest, AHeldEntryLockIsReportedAtOnceAndReadsGoOn) {
    // Also creates the lock file that the next block opens and holds.
    ASSERT_TRUE(m_store.put_if_absent("S", "human", secret_of("saved")));
    const auto start = std::chrono::steady_clock::now();
    {
        // Another open of the lock file in this process conflicts too.
        auto held = platform::try_lock_file(lock_path("S", "human"), platform::LockMode::Exclusive);
        ASSERT_TRUE(held);
        EXPECT_EQ(m_store.remove("S", "human").error(), SecureStoreError::EntryBusy);
        EXPECT_EQ(m_store.put_if_absent("S", "human", secret_of("other")).error(),
                  SecureStoreError::EntryBusy);
        // The source's lock is held here and the destination's is free, so a migration needs the
        // source's lock too.
        EXPECT_EQ(m_store.migrate("S", "T", "human").error(), SecureStoreError::EntryBusy);
        EXPECT_EQ(read_outcome(m_store, "S", "human"), "saved");
    }
    {
        // A held destination fails the copy while the source stays readable and unchanged.
        const zuvo::testing::HeldLock held(lock_path("T", "human"), zuvo::testing::HeldLock::Mode::Exclusive);
        // The lock on "S" was released when the block above ended, so the coming conflict can stem
        // only from "T".
        ASSERT_TRUE(held.held());
        EXPECT_EQ(m_store.migrate("S", "T", "human").error(), SecureStoreError::EntryBusy);
    }
    // Bounds the four refused changes together, which rules out waiting for a lock.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_FALSE(m_backend->read({"T", "human"}));
    // Once the locks are released the same change succeeds, so a conflict leaves nothing behind
    // that blocks the entry.
    EXPECT_TRUE(m_store.remove("S", "human"));
}

TEST_F(SecureStoreTest, MigrateCopiesOnlyIntoAnEmptyDestinationAndKeepsTheSource) {
    // No source: nothing to copy, nothing created.
    EXPECT_TRUE(m_store.migrate("old", "new", "human"));
    EXPECT_EQ(read_outcome(m_store, "new", "human"), "<absent>");

    ASSERT_TRUE(m_store.put_if_absent("old", "human", secret_of("older secret")));
    // The destination is empty, so the secret is copied.
    EXPECT_TRUE(m_store.migrate("old", "new", "human"));
    EXPECT_EQ(read_outcome(m_store, "new", "human"), "older secret");

    ASSERT_TRUE(m_store.put_if_absent("old", "user2", secret_of("from old")));
    ASSERT_TRUE(m_store.put_if_absent("new", "user2", secret_of("already here")));
    // An occupied destination is no error: the call succeeds and the value already there wins. A
    // caller therefore can't conclude from success that the two entries are equal.
    EXPECT_TRUE(m_store.migrate("old", "new", "user2"));
    EXPECT_EQ(read_outcome(m_store, "new", "user2"), "already here");

    // Neither the copy nor the skipped copy changed its source.
    EXPECT_EQ(read_outcome(m_store, "old", "human"), "older secret");
    EXPECT_EQ(read_outcome(m_store, "old", "user2"), "from old");
}

}  // namespace
}  // namespace zuvo::app::identity
