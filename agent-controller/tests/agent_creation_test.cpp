/*
 * Tests creating, porting and renaming agents against a list file in a temporary folder and a test
 * credential store that logs its calls and fails on demand. The fixture's helpers build a checked
 * agent, sign an attestation for its key and run the creation; the tests then read back both the
 * list and the stored secrets, since a creation has to keep the two in step. Failures armed on the
 * store stay armed for the rest of a test, so the order of steps within one test matters.
 */
#include "agent-controller/app_agent/agent_creation.hpp"

#include <gtest/gtest.h>

#include "agent-controller/app_agent/agent_authorizations.hpp"
#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/app_agent/agent_name.hpp"
#include "agent-controller/app_agent/agent_removal.hpp"
#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/app_agent_list_file.hpp"
#include "agent-controller/secret/owner_attestation.hpp"
#include "agent-controller/tests/agent_fixtures.hpp"
#include "core/json/json.hpp"
#include "core/text/hex.hpp"
#include "testing/agent_credentials.hpp"
#include "testing/owner_attestation.hpp"
#include "testing/temporary_folder.hpp"
#include "testing/test_random_source.hpp"

namespace zuvo::agent_controller::app_agent {
namespace agent_creation_test {

using Call = zuvo::testing::AgentCredentials::Call;
using StoreError = secret::CredentialStoreError;

// These follow from the identifier "com.zuvo.test" given to the store below: the current service
// adds ".agents", the older one ".agents-store".
constexpr std::string_view current_service = "com.zuvo.test.agents";
constexpr std::string_view older_service = "com.zuvo.test.agents-store";

class AgentCreation : public ::testing::Test {
protected:
    // Draws a new key on each call. The padded name lets the tests see that it is trimmed to "Cy".
    NewAppAgent prepared(std::string_view destination = "wss://one.example") {
        return prepare_app_agent_create(random, destination, owner.pubkey, "assistant", "  Cy  ").value();
    }
    // Uses a fixed key, so repeated calls describe the same agent, on the same relay or on another
    // one.
    NewAppAgent ported(std::string_view destination = "wss://one.example") {
        return check_new_agent_fields(destination, owner.pubkey, "assistant", testing::agent_key_of(0x31),
                                      "Cy", std::nullopt, "ported")
            .value();
    }
    // The attestation is signed by the fixture's owner for this agent's key, and made before the
    // agent is moved away.
    std::expected<CreatedAppAgent, std::string> create(NewAppAgent agent) {
        const auto attestation = zuvo::testing::owner_attestation_parts(owner.secret, agent.key.pubkey);
        return create_app_agent(list, std::move(agent), attestation, store);
    }
    // The name a membership's secret is stored under; it depends on both the key and the relay, so
    // one agent on two relays has two entries.
    std::string account(std::string_view pubkey, std::string_view relay) const {
        return "agent:" + config::membership_credential_id(pubkey, relay);
    }
    std::vector<records::AppAgent> agents() const { return records::list_app_agents(list).value(); }

    zuvo::testing::TemporaryFolder folder;
    std::filesystem::path list = folder / "agents" / "identities.json";
    std::shared_ptr<zuvo::testing::AgentCredentials> credentials =
        std::make_shared<zuvo::testing::AgentCredentials>();
    // Shares the backend held above, so tests can arm failures and inspect entries behind the
    // store. Members are initialised in declaration order, so `credentials` has to come first.
    secret::AgentSecretStore store{credentials, "com.zuvo.test"};
    zuvo::testing::SeededRandomSource random{34};
    secret::AgentKey owner = testing::agent_key_of(0x21);
};

TEST_F(AgentCreation, NewAgentFieldsAreCheckedInOrder) {
    const std::string good_owner = testing::agent_key_of(0x21).pubkey;
    struct Case {
        std::string destination, owner, type, name, expected;
    };
    // Each row leaves later fields wrong as well, which fixes the order as owner, type,
    // destination, name. The first row has all four faults and must report the owner; the third
    // has a valid owner and must report the type, not the insecure destination. U+3000 is a wide
    // space, so that name trims to nothing, and U+0085 is a control character.
    const std::vector<Case> refused = {
        {"http://x", std::string(64, 'A'), "", "", std::string(unsigned_owner_text)},
        {"http://x", good_owner.substr(1), "", "", std::string(unsigned_owner_text)},
        {"http://x", good_owner, "", "", std::string(agent_type_text)},
        {"http://x", good_owner, std::string(257, 't'), "", std::string(agent_type_text)},
        {"http://x", good_owner, "t", "", std::string(config::insecure_origin_text)},
        {"wss://x.example", good_owner, "t", " \u3000\t", std::string(agent_name_text)},
        {"wss://x.example", good_owner, "t", "Two\nlines", std::string(agent_name_text)},
        {"wss://x.example", good_owner, "t", "C\u0085y", std::string(agent_name_text)},
        {"wss://x.example", good_owner, "t", std::string(257, 'n'), std::string(agent_name_text)},
    };
    for (const auto& one : refused) {
        EXPECT_EQ(check_new_agent_fields(one.destination, one.owner, one.type, testing::agent_key_of(1),
                                         one.name, std::nullopt, std::nullopt)
                      .error(),
                  one.expected)
            << one.owner << " " << one.type.size() << " " << one.name;
    }

    // The accepted case shows what gets normalised: the scheme becomes wss, the host lower case,
    // and port 443 is dropped. The type sits at its largest length, 256.
    const auto fields = check_new_agent_fields("https://One.Example:443", good_owner, std::string(256, 't'),
                                               testing::agent_key_of(1), "\u00a0 Cy \n",
                                               "https://u:p@x.example/a.png", " about ");
    ASSERT_TRUE(fields) << fields.error();
    EXPECT_EQ(fields->destination, "wss://one.example");
    EXPECT_EQ(fields->name, "Cy");
    EXPECT_EQ(fields->type, std::string(256, 't'));
    // A picture address with a user name and password is dropped without refusing the agent; the
    // same address without them is kept, as the last check shows.
    EXPECT_FALSE(fields->picture);
    // Unlike the name, the description keeps its surrounding spaces.
    EXPECT_EQ(fields->about, " about ");
    EXPECT_TRUE(fields->ported);
    EXPECT_EQ(fields->key.pubkey, testing::agent_key_of(1).pubkey);
    EXPECT_EQ(check_new_agent_fields("wss://x.example", good_owner, "t", testing::agent_key_of(1), "Cy",
                                     "https://x.example/a.png", std::nullopt)
                  ->picture,
              "https://x.example/a.png");
}

TEST_F(AgentCreation, PreparingMakesAFreshKey) {
    const NewAppAgent first = prepared();
    const NewAppAgent second = prepared();
    EXPECT_FALSE(first.ported);
    EXPECT_NE(first.key.pubkey, second.key.pubkey);
    EXPECT_EQ(first.key.pubkey, crypto::public_key_hex(first.key.secret.bytes()).value());
    EXPECT_EQ(first.name, "Cy");
    EXPECT_FALSE(first.picture);
    EXPECT_FALSE(first.about);

    // A failing random source has to stop the preparation, or a key would be made from bytes that
    // were never filled.
    zuvo::testing::FixedRandomSource broken({0}, false);
    EXPECT_EQ(prepare_app_agent_create(broken, "wss://one.example", owner.pubkey, "assistant", "Cy").error(),
              secret::random_source_unavailable_text);
    // Preparation applies the same owner check as check_new_agent_fields.
    EXPECT_EQ(prepare_app_agent_create(random, "wss://one.example", "", "assistant", "Cy").error(),
              unsigned_owner_text);
}

TEST_F(AgentCreation, ACreatedAgentIsListedLiveWithItsSecretStored) {
    const auto created = create(prepared("https://one.example"));
    ASSERT_TRUE(created) << created.error();
    const auto& record = created->agent;
    EXPECT_EQ(record.relay, "wss://one.example");
    EXPECT_EQ(record.owner, owner.pubkey);
    // The helper signs a second time here, so the comparison holds only while its signatures are
    // deterministic.
    EXPECT_EQ(record.auth, json::write(zuvo::testing::owner_attestation_parts(owner.secret, record.pubkey)));
    EXPECT_EQ(record.name, "Cy");
    EXPECT_TRUE(record.live());
    EXPECT_FALSE(record.deleting || record.home || record.profile);
    EXPECT_EQ(created->key.pubkey, record.pubkey);

    ASSERT_EQ(agents(), std::vector{record});
    // The lookup uses the normalised relay from the record; the "https" form passed in would name
    // a different entry.
    const auto entry = credentials->entry(std::string(current_service), account(record.pubkey, record.relay));
    ASSERT_TRUE(entry);
    EXPECT_TRUE(text::is_lower_hex(*entry, 64));
    EXPECT_EQ(*entry, text::hex_encode(created->key.secret.bytes()));
    EXPECT_EQ(find_app_agent(list, record.pubkey, "wss://one.example").value(), record);
}

TEST_F(AgentCreation, AnAttestationThatDoesNotFitWritesNothing) {
    const secret::AgentKey stranger = testing::agent_key_of(0x41);
    // Prepares an agent with a new key on each call, so no attestation passed in can match it. On
    // an unexpected success it returns an empty string, which fails the caller's comparison as
    // well.
    const auto refused = [&](std::vector<std::string> attestation) {
        auto outcome = create_app_agent(list, prepared(), attestation, store);
        EXPECT_FALSE(outcome);
        return outcome ? std::string() : outcome.error();
    };
    NewAppAgent agent = prepared();
    // Signed by the right owner, but for another agent's key.
    EXPECT_EQ(
        refused(zuvo::testing::owner_attestation_parts(owner.secret, testing::agent_key_of(0x42).pubkey)),
        secret::unauthorized_agent_key_text);
    // The signature is valid for this very key, so only comparing the signer with the expected
    // owner can refuse it.
    const auto by_stranger = zuvo::testing::owner_attestation_parts(stranger.secret, agent.key.pubkey);
    EXPECT_EQ(create_app_agent(list, std::move(agent), by_stranger, store).error(),
              foreign_owner_authorization_text);
    // This list also has the wrong length, yet the error is not the malformed one: the invalid
    // UTF-8 byte is refused before the shape is examined. The empty list below does reach the
    // shape check.
    EXPECT_EQ(refused({"auth", "\xff"}), invalid_owner_authorization_text);
    EXPECT_EQ(refused({}), secret::malformed_attestation_text);
    // Every refusal above must come before the first write, so neither the file nor an entry
    // exists.
    EXPECT_FALSE(std::filesystem::exists(list));
    EXPECT_EQ(credentials->size(), 0U);
}

TEST_F(AgentCreation, APortedAgentMayNotBeHereTwiceButReplacesItsDeletedRecord) {
    ASSERT_TRUE(create(ported("wss://one.example")));
    // The key alone decides, so another relay is refused just like the same one.
    EXPECT_EQ(create(ported("wss://two.example")).error(), agent_already_here_text);
    EXPECT_EQ(create(ported("wss://one.example")).error(), agent_already_here_text);
    ASSERT_EQ(agents().size(), 1U);

    // Removed: its deleted record gives way to the new one, and the secret left behind is used.
    auto records = agents();
    // Only the list is edited, so the secret from the first creation stays in the store. The old
    // name shows later whether the record was replaced.
    records[0].deleted = true;
    records[0].name = "Old";
    ASSERT_TRUE(records::write_app_agents(list, records, false));
    // Marks where the second creation's calls begin, so the loop below skips the put_if_absent of
    // the first.
    const auto before = credentials->calls().size();
    const auto again = create(ported("wss://one.example"));
    ASSERT_TRUE(again) << again.error();
    // One record means the deleted one was replaced, not kept beside the new one.
    ASSERT_EQ(agents(), std::vector{again->agent});
    EXPECT_EQ(again->agent.name, "Cy");
    EXPECT_EQ(again->agent.about, "ported");
    const auto calls = credentials->calls();
    for (auto call = calls.begin() + static_cast<std::ptrdiff_t>(before); call != calls.end(); ++call) {
        EXPECT_FALSE(call->starts_with("put_if_absent")) << *call;
    }
}

TEST_F(AgentCreation, AFreshKeyThatCannotBeStoredIsTakenBackOut) {
    credentials->fail(Call::PutIfAbsent, StoreError::EntryBusy);
    // The store's own error is reported, and the record is taken out of the list again.
    EXPECT_EQ(create(prepared()).error(), secret::credentials_busy_text);
    EXPECT_TRUE(agents().empty());

    // When the half-stored entry cannot be deleted either, the record stays for a later removal.
    credentials->fail(Call::Remove, StoreError::AccessDenied);
    // The storing failure is still armed. The caller gets that first error, not the one from the
    // failed clean-up.
    EXPECT_EQ(create(prepared()).error(), secret::credentials_busy_text);
    EXPECT_EQ(agents().size(), 1U);
}

TEST_F(AgentCreation, AStoredKeyThatDoesNotLoadBackIsRefused) {
    // Storing succeeds but reading back finds nothing, so the creation has to undo both the record
    // and the entry it just wrote.
    credentials->fail(Call::GetCredential, StoreError::EntryAbsent);
    EXPECT_EQ(create(prepared()).error(), unverified_new_key_text);
    EXPECT_TRUE(agents().empty());
    EXPECT_EQ(credentials->size(), 0U);
}

TEST_F(AgentCreation, APortedKeyThatCannotBeStoredLeavesItsEntryAlone) {
    credentials->fail(Call::PutIfAbsent, StoreError::AccessDenied);
    EXPECT_EQ(create(ported()).error(), secret::credential_access_denied_text);
    EXPECT_TRUE(agents().empty());
    // The record is rolled back as for a fresh key, but remove must not be called: with a ported
    // key, the entry may hold a secret that this creation did not write.
    for (const auto& call : credentials->calls()) {
        EXPECT_FALSE(call.starts_with("remove")) << call;
    }

    // An entry only the older service held is copied forward and needs no store.
    const std::string pubkey = testing::agent_key_of(0x31).pubkey;
    // Storing is still set to fail, so the creation below can succeed only by finding this entry
    // through the older service.
    credentials->seed(std::string(older_service), account(pubkey, "wss://one.example"),
                      testing::secret_hex_of(testing::agent_key_of(0x31)));
    ASSERT_TRUE(create(ported()));
    EXPECT_EQ(credentials->entry(std::string(current_service), account(pubkey, "wss://one.example")),
              testing::secret_hex_of(testing::agent_key_of(0x31)));
}

TEST_F(AgentCreation, RenamingTrimsAndReachesEveryRecordThatIsNotDeleted) {
    const auto created = create(prepared());
    ASSERT_TRUE(created);
    const std::string pubkey = created->agent.pubkey;
    auto records = agents();
    // Copies the first record to three more relays, giving one agent four memberships: one plain,
    // and one each joining, deleting and deleted.
    for (const auto* relay : {"wss://two.example", "wss://three.example", "wss://four.example"}) {
        records.push_back(records[0]);
        records.back().relay = relay;
    }
    records[1].joining = true;
    records[2].deleting = true;
    records[3].deleted = true;
    ASSERT_TRUE(records::write_app_agents(list, records, false));

    ASSERT_TRUE(rename_app_agent(list, pubkey, "\tNew name "));
    const auto renamed = agents();
    for (const auto& record : renamed) {
        // Three records take the trimmed name; the deleted one keeps "Cy".
        EXPECT_EQ(record.name, record.deleted ? "Cy" : "New name") << record.relay;
    }
    EXPECT_EQ(renamed.size(), 4U);

    // A name of spaces and an unknown key are both refused, and the comparison below shows that
    // neither attempt changed the list.
    EXPECT_EQ(rename_app_agent(list, pubkey, "   ").error(), agent_name_text);
    EXPECT_EQ(rename_app_agent(list, std::string(64, 'f'), "Other").error(), no_such_agent_text);
    EXPECT_EQ(agents(), renamed);
}

}  // namespace agent_creation_test
}  // namespace zuvo::agent_controller::app_agent
