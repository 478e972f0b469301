#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// One member of the community as the staff API knows it.
struct StaffMember {
    std::string pubkey;
    std::string display_name;
    // "owner", "admin" or "member".
    std::string role = "member";
};

// What the staff API stand-in starts with: the community it serves, its members (the first is
// the operator who is signed in), and the ids of two events of it that can be reported.
struct StaffApiSeed {
    std::string community_host;
    std::string community_id;
    std::vector<StaffMember> members;
    std::string reported_message_id;
    std::string reported_event_id;
};

// A community's staff API under "/api/admin/v1" on a TestRelay, for demos and end-to-end tests:
// a probe that names the first member an operator, two open reports (one carrying its message,
// one whose event is read with getEvent), feedback with a PNG attachment, operators, members,
// restrictions and the direct actions, each answered in the form its route promises and kept, so
// that a later read shows what an earlier action did. It checks no authorisation: the test
// judges the signed requests the relay recorded.
class StaffApiStandIn {
public:
    static std::unique_ptr<StaffApiStandIn> attach(TestRelay& relay, StaffApiSeed seed);

    // The attachment's bytes and digest, as getFeedback names them.
    const std::string& attachment_bytes() const { return m_attachment; }

    ScriptedReply answer(const RecordedRequest& request);

private:
    explicit StaffApiStandIn(StaffApiSeed seed);

    ScriptedReply answer_locked(const std::string& method, const std::vector<std::string>& path,
                                const std::map<std::string, std::string>& query, const std::string& body);
    ScriptedReply answer_reports(const std::string& method, const std::vector<std::string>& path,
                                 const std::string& body);
    ScriptedReply answer_feedback(const std::string& method, const std::vector<std::string>& path,
                                  const std::string& body);
    ScriptedReply answer_operators(const std::string& method, const std::vector<std::string>& path,
                                   const std::string& body);
    ScriptedReply answer_members(const std::string& method, const std::vector<std::string>& path,
                                 const std::map<std::string, std::string>& query, const std::string& body);
    nlohmann::json action_record(const std::string& action, const nlohmann::json& request_body);
    nlohmann::json& restriction_of(const std::string& pubkey);

    std::mutex m_mutex;
    StaffApiSeed m_seed;
    std::string m_attachment;
    std::string m_attachment_sha256;
    std::vector<nlohmann::json> m_reports;
    std::vector<nlohmann::json> m_feedback;
    std::vector<nlohmann::json> m_operators;
    std::vector<nlohmann::json> m_restrictions;
    std::map<std::string, std::string> m_deleted_events;
    int m_next_action = 1;
};

}  // namespace zuvo::testing
