// Everything the records write reads back as the same record, on both reading roads, and is
// JSON that Node's JSON.parse takes to the same value (judged in one batched Node process).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "app/records/tests/record_generators.hpp"
#include "core/json/json.hpp"
#include "testing/node_judge.hpp"

namespace zuvo::app::records {
namespace {

// Node holds every number as a double, so numbers are compared as the nearest doubles.
bool same_as_in_node(const nlohmann::json& ours, const nlohmann::json& node) {
    // Numbers are compared before the types, because nlohmann keeps signed, unsigned and floating
    // numbers as separate types: 5 here and 5.0 from Node would otherwise differ. Going through
    // double also evens out large integers, so 9007199254740993 equals Node's 9007199254740992.
    if (ours.is_number() && node.is_number()) {
        return ours.get<double>() == node.get<double>();
    }
    if (ours.type() != node.type()) {
        return false;
    }
    if (ours.is_array()) {
        // The size check has to come first: this form of std::equal takes no end for the second
        // range and would read past a shorter Node array.
        return ours.size() == node.size() &&
               std::equal(ours.begin(), ours.end(), node.begin(), same_as_in_node);
    }
    if (ours.is_object()) {
        // With equal sizes, finding each of our keys on the other side proves that the key sets
        // are the same, so Node's object needs no second pass.
        if (ours.size() != node.size()) {
            return false;
        }
        for (const auto& [key, member] : ours.items()) {
            const auto found = node.find(key);
            if (found == node.end() || !same_as_in_node(member, *found)) {
                return false;
            }
        }
        return true;
    }
    return ours == node;
}

class RecordsRoundTrip : public ::testing::Test {
protected:
    // The members are initialised in the order they are declared, so m_seed must stay above
    // m_generate for the generator to start from the seed that the trace prints.
    RecordsRoundTrip() : m_seed(std::random_device{}()), m_generate(m_seed) {}

    // Writes the record, reads it back both ways and keeps the text for Node.
    template <class T>
    void check(const T& record, const std::function<std::string(const T&)>& writer) {
        // A failed ASSERT leaves just this helper, not the test: the round goes on and the
        // record's text is not kept for Node. A text whose record merely compares unequal is still
        // kept.
        const std::string text = writer(record);
        const auto value = json::parse(text);
        ASSERT_TRUE(value.has_value()) << text << ": " << value.error();
        const auto from_value = json::read_value<T>(*value);
        ASSERT_TRUE(from_value.has_value()) << text << ": " << from_value.error();
        EXPECT_TRUE(*from_value == record) << text;
        const auto from_text = json::read_text<T>(text);
        ASSERT_TRUE(from_text.has_value()) << text << ": " << from_text.error();
        EXPECT_TRUE(*from_text == record) << text;
        m_written.push_back(text);
    }

    // For records that json::write takes directly. Naming T in the call lets the lambda convert to
    // std::function, which template deduction would not do.
    template <class T>
    void check(const T& record) {
        check<T>(record, [](const T& each) { return json::write(each); });
    }

    std::uint64_t m_seed;
    testing::RecordGenerator m_generate;
    std::vector<std::string> m_written;
};

TEST_F(RecordsRoundTrip, WrittenRecordsReadBackAndParseInNode) {
    SCOPED_TRACE("seed " + std::to_string(m_seed));
    for (int round = 0; round < 40; ++round) {
        check<View>(m_generate.view(), encode_huddle_view);
        check<RelayResponse>(m_generate.relay_response(), encode_relay_http_result);
        // One response is held in a local so that the status, headers and body of the HostResponse
        // come from the same generated record.
        const RelayResponse relay = m_generate.relay_response();
        check<HostResponse>(HostResponse{relay.status, relay.headers, relay.body}, encode_host_http_result);
        check<UploadProgress>({m_generate.number(), m_generate.number()}, encode_upload_progress);
        check<AdminFailure>(m_generate.admin_failure(), [](const AdminFailure& failure) {
            return json::dump(encode_admin_failure(failure));
        });
        check<GoogleAccount>(m_generate.google_account(), encode_google_account);
        // The account is present exactly when the flag is true, so the two fields of the record
        // agree.
        const bool configured = m_generate.coin();
        check<GoogleStatus>(
            {configured, configured ? std::optional(m_generate.google_account()) : std::nullopt},
            encode_google_status);
        check<GoogleRequestResult>(m_generate.google_result(), encode_google_response);
        check<PortableAgents>(m_generate.portable_agents(), encode_portable_agents);
        check<AgentPortDetails>({m_generate.maybe_text(), m_generate.maybe_text()},
                                encode_agent_port_details);
        check<HuddleUpdate>(m_generate.huddle_update(), encode_huddle_update);
        check<HostRequest>(m_generate.host_request());
        check<HostUpload>(m_generate.host_upload());
        check<FolderUpload>(m_generate.folder_upload());
        check<GoogleRequest>(m_generate.google_request());
        check<crypto::AgentEvent>(m_generate.agent_event(), [](const crypto::AgentEvent& event) {
            std::string stored;
            crypto::encode_agent_event(event, stored);
            return stored;
        });
        check<ArchiveRequest>(m_generate.archive_request());
    }

    // Node runs once, after the rounds: 17 checks in 40 rounds give 680 texts when none fails
    // early.
    const std::vector<std::string> answers = zuvo::testing::run_node_judge("json_values.mjs", m_written);
    // Answers are matched to texts by index, so a differing count has to stop the test before the
    // loop.
    ASSERT_EQ(answers.size(), m_written.size());
    for (std::size_t index = 0; index < answers.size(); ++index) {
        // Dereferenced without a check because check() keeps a text after it has parsed.
        const auto ours = json::parse(m_written[index]);
        const auto node = json::parse(answers[index]);
        ASSERT_TRUE(node.has_value()) << m_written[index] << "\n  Node: " << answers[index];
        EXPECT_TRUE(same_as_in_node(*ours, *node)) << m_written[index] << "\n  Node: " << answers[index];
    }
}

}  // namespace
}  // namespace zuvo::app::records
