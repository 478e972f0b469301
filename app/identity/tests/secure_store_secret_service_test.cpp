/*
 * Runs SecureStore against the desktop's real keyring to show that storing, reading, refusing an
 * overwrite, deleting and locking hold there as well. Every test works on one entry, user "human"
 * under a service name made for that test, and reads it back through read_text. Locks live as
 * files in a temporary profile folder, apart from the keyring itself, so a test can hold an
 * entry's lock without touching the entry.
 */
#include <gtest/gtest.h>

#include <chrono>

#include "app/identity/secure_store.hpp"
#include "platform/credentials/secret_service_backend.hpp"
#include "testing/held_lock.hpp"
#include "testing/secret_service_session.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::identity {
namespace {

// The secure store against the desktop session's real Secret Service (gnome-keyring).
class SecureStoreSecretServiceTest : public zuvo::testing::SecretServiceTest {
protected:
    // A test may have removed the entry itself, in which case this reports EntryAbsent, so the
    // result is ignored.
    void TearDown() override { (void)m_store.remove(m_service, "human"); }

    // Folds the three outcomes of a read into one comparable string: the error code, "<absent>"
    // for a successful read that found nothing, or the secret.
    std::string read_text() const {
        const auto secret = m_store.get(m_service, "human");
        if (!secret) {
            return "<code " + std::to_string(static_cast<int>(secret.error())) + ">";
        }
        return secret->has_value() ? std::string((*secret)->view()) : "<absent>";
    }

    // Declared before m_store, which is built from its path.
    zuvo::testing::TemporaryFolder m_profile;
    std::string m_service = zuvo::testing::unique_credential_service("store");
    SecureStore m_store{platform::make_secret_service_backend(), m_profile.path()};
};

TEST_F(SecureStoreSecretServiceTest, StoresReadsRefusesOverwriteAndDeletes) {
    EXPECT_EQ(read_text(), "<absent>");
    // The secret ends in a two-byte UTF-8 character, so the round trip covers more than ASCII.
    ASSERT_TRUE(m_store.put_if_absent(m_service, "human", SecretBytes(std::string_view("nsec1 \xc3\xa9"))));
    EXPECT_EQ(read_text(), "nsec1 \xc3\xa9");

    EXPECT_EQ(m_store.put_if_absent(m_service, "human", SecretBytes(std::string_view("other"))).error(),
              SecureStoreError::EntryPresent);
    EXPECT_EQ(read_text(), "nsec1 \xc3\xa9");

    EXPECT_TRUE(m_store.remove(m_service, "human"));
    EXPECT_EQ(read_text(), "<absent>");
    // Removing an entry that is already gone is an error of its own, not a silent success.
    EXPECT_EQ(m_store.remove(m_service, "human").error(), SecureStoreError::EntryAbsent);
}

TEST_F(SecureStoreSecretServiceTest, AnEntryLockHeldByAnotherProcessIsReportedAtOnce) {
    ASSERT_TRUE(m_store.put_if_absent(m_service, "human", SecretBytes(std::string_view("saved"))));
    // This must name the very file the store locks: the same profile folder, and a file name
    // derived from the same service and user.
    const auto lock_path =
        m_profile / ".zuvo" / "credential-locks" / credential_lock_file_name(m_service, "human");
    const zuvo::testing::HeldLock held(lock_path, zuvo::testing::HeldLock::Mode::Exclusive);
    ASSERT_TRUE(held.held());

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(m_store.remove(m_service, "human").error(), SecureStoreError::EntryBusy);
    EXPECT_EQ(m_store.put_if_absent(m_service, "human", SecretBytes(std::string_view("x"))).error(),
              SecureStoreError::EntryBusy);
    // The time limit covers both refused changes, so a store that waited for the lock or kept
    // retrying would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // Reading needs no entry lock, and the refused remove and put left the secret as it was.
    EXPECT_EQ(read_text(), "saved");
}

TEST_F(SecureStoreSecretServiceTest, ReadsAnEntrySeededFromOutside) {
    // The entry is created without SecureStore, so it never passed through the store's own locking
    // or checks. It must still be readable and still block a put.
    ASSERT_TRUE(zuvo::testing::secret_tool_store(m_service, "human", "seeded \xe2\x82\xac secret"));
    EXPECT_EQ(read_text(), "seeded \xe2\x82\xac secret");
    EXPECT_EQ(m_store.put_if_absent(m_service, "human", SecretBytes(std::string_view("x"))).error(),
              SecureStoreError::EntryPresent);
}

}  // namespace
}  // namespace zuvo::app::identity
