/*
 * Checks how the identity secret is loaded, saved and erased in secure storage, and which text the
 * person gets for each store error. The fixture stacks an in-memory backend, a SecureStore with a
 * temporary profile folder, and the entry under test. Tests plant and inspect secrets directly in
 * the backend, so what the entry reports is compared with what is really saved. The store's lock
 * files lie in the profile folder, which lets a test hold a lock against it. For entries that come
 * back after a delete, ResavingBackend takes the place of the plain backend.
 */
#include "app/identity/identity_credential.hpp"

#include <gtest/gtest.h>

#include "platform/credentials/memory_credential_backend.hpp"
#include "testing/held_lock.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::identity {
namespace {

using platform::CredentialFailure;
using platform::CredentialKey;

// Both entries use the name "human" and differ only in the service. Loading copies from the older
// one to this one, not the other way.
const CredentialKey current_entry{"com.zuvo.app.desktop.identity", "human"};
const CredentialKey older_entry{"com.zuvo.app.desktop.identity-store", "human"};

// Deletes like the store it wraps, except that one entry is saved anew right after its delete,
// as another copy of Zuvo could do between a delete and the read that checks it.
class ResavingBackend final : public platform::CredentialBackend {
public:
    explicit ResavingBackend(CredentialKey resaved) : m_resaved(std::move(resaved)) {}

    std::expected<SecretBytes, CredentialFailure> read(const CredentialKey& key) override {
        return m_memory.read(key);
    }
    std::expected<void, CredentialFailure> write_new(const CredentialKey& key,
                                                     const SecretBytes& secret) override {
        return m_memory.write_new(key, secret);
    }
    std::expected<void, CredentialFailure> remove(const CredentialKey& key) override {
        // The answer is taken before the entry is saved anew, so the caller hears that the delete
        // worked and can find the entry again only by reading.
        auto removed = m_memory.remove(key);
        if (key == m_resaved) {
            (void)m_memory.write_new(key, SecretBytes(std::string_view("saved again")));
        }
        return removed;
    }

private:
    platform::MemoryCredentialBackend m_memory;
    CredentialKey m_resaved;
};

// A read of the entry as a comparable text: the secret, "<absent>", or the failure text.
std::string read_text(const std::expected<std::optional<SecretBytes>, std::string>& read) {
    if (!read) {
        return read.error();
    }
    return read->has_value() ? std::string((*read)->view()) : "<absent>";
}

class IdentityCredentialTest : public ::testing::Test {
protected:
    // Goes straight to the backend, past the store, so that a test can plant text the store would
    // not accept. The assertion ends just this helper, not the calling test.
    void save(const CredentialKey& key, std::string_view secret) {
        ASSERT_TRUE(m_backend->write_new(key, SecretBytes(secret)));
    }
    // Any failed read comes out as "<absent>", so this tells nothing while the backend is set to
    // fail.
    std::string saved(const CredentialKey& key) {
        const auto secret = m_backend->read(key);
        return secret ? std::string(secret->view()) : "<absent>";
    }

    // The order of these members matters: the store is built from the backend and the folder path,
    // and the entry from the store, so each must be declared after what it uses.
    zuvo::testing::TemporaryFolder m_profile;
    std::shared_ptr<platform::MemoryCredentialBackend> m_backend =
        std::make_shared<platform::MemoryCredentialBackend>();
    SecureStore m_store{m_backend, m_profile.path()};
    StoredIdentityCredentialEntry m_entry{m_store};
};

// With nothing saved the read succeeds and is empty. With just the older entry saved, its secret
// is returned and also written under the current name, while the older entry stays readable.
TEST_F(IdentityCredentialTest, LoadingCopiesTheOlderEntryOverAndKeepsIt) {
    EXPECT_EQ(read_text(m_entry.read_identity_secret()), "<absent>");

    save(older_entry, "nsec1older");
    EXPECT_EQ(read_text(m_entry.read_identity_secret()), "nsec1older");
    EXPECT_EQ(saved(current_entry), "nsec1older");
    EXPECT_EQ(saved(older_entry), "nsec1older");
    EXPECT_EQ(read_text(m_entry.read_older_identity_secret()), "nsec1older");
}

// The byte 0xff never occurs in valid UTF-8. The load reports the entry as malformed, and the
// current name stays empty instead of receiving the bad text.
TEST_F(IdentityCredentialTest, AFailedCopyIsReportedWhenNothingCameOver) {
    save(older_entry, "nsec\xff");
    EXPECT_EQ(load_identity_secret(m_store).error(), SecureStoreError::EntryMalformed);
    EXPECT_EQ(saved(current_entry), "<absent>");
}

// A second store must not replace the first secret, so the saved text is compared after the
// refusal.
TEST_F(IdentityCredentialTest, StoresOnlyWhenAbsentAndDeletesQuietly) {
    ASSERT_TRUE(m_entry.store_identity_secret(SecretBytes(std::string_view("nsec1first"))));
    EXPECT_EQ(m_entry.store_identity_secret(SecretBytes(std::string_view("nsec1second"))).error(),
              "An account is already saved on this device; nothing was overwritten. Restart Zuvo.");
    EXPECT_EQ(saved(current_entry), "nsec1first");

    EXPECT_TRUE(m_entry.delete_human_identity_entry());
    // Deleting what is already gone counts as success. The same holds below for the older entry,
    // which was never saved in this test.
    EXPECT_TRUE(m_entry.delete_human_identity_entry());
    EXPECT_TRUE(m_entry.delete_older_identity_entry());
    EXPECT_EQ(saved(current_entry), "<absent>");
}

TEST(IdentityCredentialTexts, FollowTheStoreCode) {
    const std::string unavailable =
        "Your account could not be accessed in secure storage. Unlock your credential store and retry.";
    struct Case {
        SecureStoreError error;
        // Empty where the error is no failure for a reader: an absent entry simply means that
        // nobody is saved. A write that meets the same code does get a text.
        std::optional<std::string> read;
        std::string write;
    };
    // The two columns part ways only for the absent and present codes. The last row casts 9, which
    // has no named row here, and expects the general text, so an unexpected code still gives the
    // person something to read.
    const Case cases[] = {
        {SecureStoreError::EntryAbsent, std::nullopt, unavailable},
        {SecureStoreError::EntryPresent, unavailable,
         "An account is already saved on this device; nothing was overwritten. Restart Zuvo."},
        {SecureStoreError::AccessDenied,
         "Secure storage access was denied. Allow access and retry; nothing was changed.",
         "Secure storage access was denied. Allow access and retry; nothing was changed."},
        {SecureStoreError::EntryMalformed,
         "The account saved on this device is damaged; nothing was changed. Contact support before changing "
         "secure "
         "storage.",
         "The account saved on this device is damaged; nothing was changed. Contact support before changing "
         "secure "
         "storage."},
        {SecureStoreError::StoreUnavailable, unavailable, unavailable},
        {SecureStoreError::EntryBusy, "Another Zuvo app is accessing secure storage. Retry shortly.",
         "Another Zuvo app is accessing secure storage. Retry shortly."},
        {static_cast<SecureStoreError>(9), unavailable, unavailable},
    };
    for (const Case& entry : cases) {
        SCOPED_TRACE(static_cast<int>(entry.error));
        EXPECT_EQ(identity_read_failure_text(entry.error), entry.read);
        EXPECT_EQ(identity_write_failure_text(entry.error), entry.write);
    }
}

// The backend refuses every call, so each of the five entry methods must turn the same store error
// into the same text, and none may pass it off as an absent entry.
TEST_F(IdentityCredentialTest, EntryFailuresReachThePersonAsTexts) {
    m_backend->fail_every_call_with(CredentialFailure::AccessDenied);
    const std::string denied =
        "Secure storage access was denied. Allow access and retry; nothing was changed.";
    EXPECT_EQ(read_text(m_entry.read_identity_secret()), denied);
    EXPECT_EQ(read_text(m_entry.read_older_identity_secret()), denied);
    EXPECT_EQ(m_entry.store_identity_secret(SecretBytes(std::string_view("nsec1"))).error(), denied);
    EXPECT_EQ(m_entry.delete_human_identity_entry().error(), denied);
    EXPECT_EQ(m_entry.delete_older_identity_entry().error(), denied);
}

// Goes through three situations: nothing saved, which is a success; both entries saved, which
// leaves neither; and a held lock, which must leave the secret in place.
TEST_F(IdentityCredentialTest, ErasingRemovesBothEntriesAndProvesIt) {
    EXPECT_TRUE(erase_identity_credentials(m_store));

    save(current_entry, "nsec1current");
    save(older_entry, "nsec1older");
    EXPECT_TRUE(erase_identity_credentials(m_store));
    EXPECT_EQ(saved(current_entry), "<absent>");
    EXPECT_EQ(saved(older_entry), "<absent>");

    save(current_entry, "nsec1current");
    {
        // Takes the lock file that belongs to the current entry, as another running app would. The
        // path must match the one the store builds, or the erase would not be held up; the inner
        // block releases the lock at its end.
        const zuvo::testing::HeldLock held(m_profile / ".zuvo" / "credential-locks" /
                                               credential_lock_file_name(current_entry.service, "human"),
                                           zuvo::testing::HeldLock::Mode::Exclusive);
        // Without the lock the erase would go through, so the test stops here rather than fail
        // further down for a misleading reason.
        ASSERT_TRUE(held.held());
        EXPECT_EQ(erase_identity_credentials(m_store).error(),
                  "Another Zuvo app is accessing secure storage. Retry shortly.");
    }
    EXPECT_EQ(saved(current_entry), "nsec1current");
}

// The delete itself reports success, so just a read made afterwards can reveal the entry. Both
// names are tried in turn, which shows that each is checked, and each round gets its own folder
// and backend.
TEST(IdentityCredentialErase, AnEntrySavedAgainAfterItsDeleteIsReported) {
    for (const CredentialKey& resaved : {current_entry, older_entry}) {
        zuvo::testing::TemporaryFolder profile;
        const SecureStore store(std::make_shared<ResavingBackend>(resaved), profile.path());
        EXPECT_EQ(erase_identity_credentials(store).error(), "Your key is still saved in secure storage");
    }
}

}  // namespace
}  // namespace zuvo::app::identity
