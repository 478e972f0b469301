/*
 * Answers staff API requests from in-memory JSON records, so that a change made by one request
 * shows in later reads. The relay's responder passes each recorded request to answer, which splits
 * the target into path and query, takes the mutex and hands over to answer_locked; that picks a
 * handler by the first path segment. Handlers read and edit the record lists directly, relying on
 * the lock already being held. The seed fills those lists once, in the constructor, and its ids
 * and public keys tie reports, events, members, operators and restrictions together. Action ids
 * come from one shared counter and times are constants, so the same requests in the same order
 * give the same answers.
 */
#include "testing/relay/staff_api_stand_in.hpp"

#include <algorithm>
#include <cctype>

#include "core/crypto/hashing.hpp"
#include "core/text/hex.hpp"
#include "core/url/form_urlencoded.hpp"
#include "testing/clipboard_image_fixtures.hpp"

namespace zuvo::testing {
namespace {

using Json = nlohmann::json;

// The trailing slash is part of the match, so a target of "/api/admin/v1" alone is answered 404.
// The length is also used to cut the path out of the target.
constexpr std::string_view staff_prefix = "/api/admin/v1/";
// One fixed moment for whatever an action stamps, later than the times in the seeded records, so
// that actions appear to follow the reports they act on.
constexpr std::string_view stand_in_time = "2026-01-01T12:00:00Z";

ScriptedReply json_answer(std::uint16_t status, const Json& value) {
    return ScriptedReply::with_body(status, value.dump());
}

// Every error shares this body: an "error" object holding the code, the message and a constant
// requestId, so equal refusals are equal byte for byte.
ScriptedReply refusal(std::uint16_t status, std::string_view code, std::string_view message) {
    return json_answer(
        status,
        {{"error",
          {{"code", code}, {"message", message}, {"requestId", "00000000-0000-4000-8000-000000000000"}}}});
}

ScriptedReply not_found() {
    return refusal(404, "not_found", "Nothing is here");
}

// Splits at each slash: "reports/abc/resolve" gives three segments. A trailing slash adds nothing,
// while a doubled slash inside the path gives an empty segment. Segments are not percent-decoded,
// so ids are compared as they were sent.
std::vector<std::string> path_segments(std::string_view path) {
    std::vector<std::string> segments;
    while (!path.empty()) {
        const auto slash = std::min(path.find('/'), path.size());
        segments.emplace_back(path.substr(0, slash));
        // For the last segment `slash` is the size of the path, so one past it must be clamped:
        // remove_prefix beyond the end is undefined behaviour.
        path.remove_prefix(std::min(slash + 1, path.size()));
    }
    return segments;
}

// A lowercase version-4 UUID whose last digits count the stand-in's actions.
std::string numbered_uuid(std::string_view group, int number) {
    std::string tail = std::to_string(number);
    // Pads the number to the twelve digits of a UUID's last group: "a0000000" and 7 give
    // "a0000000-0000-4000-8000-000000000007". The inner min keeps the unsigned subtraction from
    // wrapping if the text were longer than twelve.
    tail.insert(0, 12 - std::min<std::size_t>(tail.size(), 12), '0');
    return std::string(group) + "-0000-4000-8000-" + tail;
}

// Folds case byte by byte; the casts are needed because tolower is undefined for negative char
// values. An empty `part` is found at the start of any text that is not itself empty.
bool contains_folded(std::string_view text, std::string_view part) {
    return std::ranges::search(text, part, [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           }).begin() != text.end();
}

// Only "dismiss" and "escalate" have a status of their own; any other action, an empty one
// included, counts as resolving the report.
std::string report_status_after(std::string_view action) {
    if (action == "dismiss") {
        return "dismissed";
    }
    if (action == "escalate") {
        return "escalated";
    }
    return "resolved";
}

}  // namespace

// The responder keeps a bare pointer, so the caller must hold the returned object for as long as
// the relay may call it. Living on the heap, the object keeps its address when the unique_ptr is
// moved. The constructor is private, hence `new` rather than make_unique.
std::unique_ptr<StaffApiStandIn> StaffApiStandIn::attach(TestRelay& relay, StaffApiSeed seed) {
    std::unique_ptr<StaffApiStandIn> stand_in(new StaffApiStandIn(std::move(seed)));
    relay.set_responder(
        [raw = stand_in.get()](const RecordedRequest& request) { return raw->answer(request); });
    return stand_in;
}

StaffApiStandIn::StaffApiStandIn(StaffApiSeed seed) : m_seed(std::move(seed)) {
    m_attachment = encode_png(patterned_rgba(48, 32));
    const auto digest = crypto::sha256(
        std::span(reinterpret_cast<const std::uint8_t*>(m_attachment.data()), m_attachment.size()));
    // This digest is both listed in the feedback item and compared with the path of a download, so
    // the two must stay the same string.
    m_attachment_sha256 = text::hex_encode(digest);
    // The seed needs at least one member, since the remainder divides by their number. With three
    // members the reporter is index 1 and the author index 2; with two both are index 1, and with
    // one both are index 0.
    const StaffMember& reporter = m_seed.members.at(1 % m_seed.members.size());
    const StaffMember& author = m_seed.members.at(m_seed.members.size() - 1);
    const Json common = {{"communityId", m_seed.community_id},
                         {"communityHost", m_seed.community_host},
                         {"reporterPubkey", reporter.pubkey},
                         {"targetAuthorPubkey", author.pubkey},
                         {"status", "open"}};
    Json spam = common;
    spam.update({{"id", "3b241101-e2bb-4255-8caf-4136c566a962"},
                 {"reportEventId", std::string(64, 'e')},
                 {"targetKind", "message"},
                 {"target", m_seed.reported_message_id},
                 {"reportType", "spam"},
                 {"note", "Posted the same link five times"},
                 {"createdAt", "2026-01-01T10:00:00Z"},
                 {"message",
                  {{"authorPubkey", author.pubkey},
                   {"content", "Buy cheap followers at example.com!"},
                   {"createdAt", "2026-01-01T09:58:00Z"}}}});
    Json abuse = common;
    abuse.update({{"id", "9a7b3c1d-2e4f-4a6b-8c9d-0e1f2a3b4c5d"},
                  {"reportEventId", std::string(64, 'f')},
                  {"targetKind", "event"},
                  {"target", m_seed.reported_event_id},
                  {"reportType", "harassment"},
                  {"createdAt", "2026-01-01T11:00:00Z"}});
    // Both targets come from the seed, and answer_members knows the same two ids, so either report
    // can be followed to its event.
    m_reports = {spam, abuse};
    m_feedback.push_back({{"id", "5c1b9f7e-8d2a-4e3b-9f6c-7a8b9c0d1e2f"},
                          {"communityId", m_seed.community_id},
                          {"communityHost", m_seed.community_host},
                          {"eventId", std::string(64, 'c')},
                          {"submitterPubkey", reporter.pubkey},
                          {"category", "bug"},
                          {"body", "The sidebar jumps when a channel is added. A picture is attached."},
                          {"status", "new"},
                          {"eventCreatedAt", "2026-01-01T08:00:00Z"},
                          {"receivedAt", "2026-01-01T08:00:05Z"},
                          {"attachments", Json::array({{{"sha256", m_attachment_sha256},
                                                        {"mime", "image/png"},
                                                        {"size", m_attachment.size()},
                                                        {"name", "sidebar.png"}}})}});
    m_operators.push_back(
        {{"pubkey", m_seed.members.at(0).pubkey}, {"effectiveRole", "operator"}, {"sources", {"config"}}});
}

ScriptedReply StaffApiStandIn::answer(const RecordedRequest& request) {
    const std::string_view target = request.target;
    if (!target.starts_with(staff_prefix)) {
        return not_found();
    }
    const auto question = target.find('?');
    const std::string_view rest = target.substr(staff_prefix.size());
    // `question` counts from the start of the target, `rest` from after the prefix, so the prefix
    // length is taken off. For "/api/admin/v1/probe?x=1" the mark is at 19 and the prefix has 14
    // characters, leaving the 5 of "probe". The prefix holds no question mark, so the difference
    // cannot be negative.
    const std::string_view path =
        question == std::string_view::npos ? rest : rest.substr(0, question - staff_prefix.size());
    std::map<std::string, std::string> query;
    if (question != std::string_view::npos) {
        for (auto& [name, value] : url::form_urldecode_pairs(target.substr(question + 1))) {
            // emplace leaves an existing key alone, so the first value of a repeated parameter
            // wins.
            query.emplace(std::move(name), std::move(value));
        }
    }
    // Parsing above works on locals only. From here on the lists and the action counter are
    // touched, so the lock is held until the reply is built.
    const std::lock_guard lock(m_mutex);
    return answer_locked(request.method, path_segments(path), query, request.body);
}

// The caller must hold m_mutex, which is not recursive: nothing called from here may go back
// through answer.
ScriptedReply StaffApiStandIn::answer_locked(const std::string& method, const std::vector<std::string>& path,
                                             const std::map<std::string, std::string>& query,
                                             const std::string& body) {
    if (path.empty()) {
        return not_found();
    }
    const std::string& area = path[0];
    if (area == "probe" && method == "GET") {
        return json_answer(200, {{"status", "ok"},
                                 {"authMode", "nip98"},
                                 {"role", "operator"},
                                 {"source", "config"},
                                 {"canAct", true},
                                 {"canStaff", true}});
    }
    if (area == "reports") {
        return answer_reports(method, path, body);
    }
    if (area == "feedback") {
        return answer_feedback(method, path, body);
    }
    if (area == "operators") {
        return answer_operators(method, path, body);
    }
    if (area == "members" || area == "events") {
        // A request that names no community is accepted; only one that names a different host is
        // refused.
        if (query.contains("communityHost") && query.at("communityHost") != m_seed.community_host) {
            return refusal(404, "unknown_community", "This API does not serve that community");
        }
        return answer_members(method, path, query, body);
    }
    if (area == "communities" && method == "GET") {
        return json_answer(200, {{"items", {{{"id", m_seed.community_id}, {"host", m_seed.community_host}}}},
                                 {"nextCursor", nullptr}});
    }
    return not_found();
}

ScriptedReply StaffApiStandIn::answer_reports(const std::string& method, const std::vector<std::string>& path,
                                              const std::string& body) {
    if (path.size() == 1 && method == "GET") {
        return json_answer(200, m_reports);
    }
    // The lambda reads a const record, where operator[] needs the key to be present, so every
    // report added to the list must have an "id".
    const auto report = std::ranges::find_if(m_reports, [&](const Json& r) { return r["id"] == path.at(1); });
    if (report == m_reports.end()) {
        return not_found();
    }
    if (path.size() == 2 && method == "GET") {
        return json_answer(200, *report);
    }
    // With exceptions turned off, a body that is not JSON parses to a discarded value, which is
    // not an object and so ends in the 404 below. Reopen and cancel therefore need an object as
    // body too, even an empty one.
    const Json request = Json::parse(body, nullptr, false);
    if (path.size() != 3 || method != "POST" || !request.is_object()) {
        return not_found();
    }
    if (path[2] == "resolve") {
        const std::string action = request.value("action", "");
        // The record is kept in the report as "activeAction", which is what a later cancel looks
        // for. Resolving again replaces it with a new record under a new id.
        Json record = action_record(action, request);
        (*report)["status"] = report_status_after(action);
        (*report)["activeAction"] = record;
        (*report)["actionId"] = record["id"];
        (*report)["resolvedBy"] = m_seed.members.at(0).pubkey;
        (*report)["resolvedAt"] = stand_in_time;
        return json_answer(200, {{"status", (*report)["status"]}, {"activeAction", record}});
    }
    if (path[2] == "reopen") {
        (*report)["status"] = "open";
        return json_answer(200, {{"status", "open"}});
    }
    if (path[2] == "cancel" && report->contains("activeAction")) {
        // Copied before the erase, which destroys the stored one, because the answer still returns
        // it marked as cancelled. A second cancel finds no "activeAction" and falls to the 409.
        Json record = (*report)["activeAction"];
        record["status"] = "cancelled";
        report->erase("activeAction");
        (*report)["status"] = "open";
        return json_answer(200, {{"status", "open"}, {"activeAction", record}});
    }
    // Reached by a cancel with no action to undo and by any verb not handled above.
    return refusal(409, "conflict", "Nothing to do for this report");
}

ScriptedReply StaffApiStandIn::answer_feedback(const std::string& method,
                                               const std::vector<std::string>& path,
                                               const std::string& body) {
    if (path.size() == 1 && method == "GET") {
        Json rows = Json::array();
        for (const Json& item : m_feedback) {
            // The list shows a shortened row, made on a copy so that reading one item still gives
            // its full body and attachments.
            Json row = item;
            row.erase("attachments");
            row.erase("eventId");
            row.erase("eventCreatedAt");
            // Keeps the first 40 bytes, here "The sidebar jumps when a channel is adde". The
            // seeded text is ASCII, so no character is split; dump throws on broken UTF-8.
            row["bodySummary"] = item["body"].get<std::string>().substr(0, 40);
            row.erase("body");
            rows.push_back(std::move(row));
        }
        return json_answer(200, rows);
    }
    const auto item = std::ranges::find_if(m_feedback, [&](const Json& f) { return f["id"] == path.at(1); });
    if (item == m_feedback.end()) {
        return not_found();
    }
    if (path.size() == 2 && method == "GET") {
        return json_answer(200, *item);
    }
    if (path.size() == 2 && method == "PATCH") {
        const Json request = Json::parse(body, nullptr, false);
        (*item)["status"] = request.value("status", "new");
        return json_answer(200, {{"status", (*item)["status"]}});
    }
    // The digest must be spelled as the item lists it. The item's own id has already been found,
    // so a right digest under an unknown id gives 404.
    if (path.size() == 4 && path[2] == "attachments" && path[3] == m_attachment_sha256 && method == "GET") {
        return ScriptedReply::with_body(200, m_attachment, "image/png");
    }
    return not_found();
}

ScriptedReply StaffApiStandIn::answer_operators(const std::string& method,
                                                const std::vector<std::string>& path,
                                                const std::string& body) {
    if (path.size() == 1 && method == "GET") {
        return json_answer(200, m_operators);
    }
    if (path.size() != 2) {
        return not_found();
    }
    const auto found =
        std::ranges::find_if(m_operators, [&](const Json& o) { return o["pubkey"] == path[1]; });
    if (method == "PUT") {
        const Json request = Json::parse(body, nullptr, false);
        // The whole record is replaced, not merged: a PUT for the first member changes its sources
        // from "config" to "db". The key is not checked against the members.
        Json record = {
            {"pubkey", path[1]}, {"effectiveRole", request.value("role", "moderator")}, {"sources", {"db"}}};
        if (found == m_operators.end()) {
            // push_back may invalidate `found`, which is not used again after this.
            m_operators.push_back(record);
        } else {
            *found = record;
        }
        return json_answer(200, record);
    }
    if (method == "DELETE" && found != m_operators.end()) {
        m_operators.erase(found);
        return json_answer(200, {{"deleted", path[1]}});
    }
    return not_found();
}

ScriptedReply StaffApiStandIn::answer_members(const std::string& method, const std::vector<std::string>& path,
                                              const std::map<std::string, std::string>& query,
                                              const std::string& body) {
    if (path[0] == "events" && path.size() == 2 && method == "GET") {
        // Only the two seeded ids can be read. Their author is the last member, the same one the
        // reports name.
        const bool known = path[1] == m_seed.reported_event_id || path[1] == m_seed.reported_message_id;
        if (!known) {
            return not_found();
        }
        Json preview = {
            {"id", path[1]},
            {"authorPubkey", m_seed.members.back().pubkey},
            {"kind", 9},
            {"content", path[1] == m_seed.reported_event_id ? "You all are idiots and I will find you."
                                                            : "Buy cheap followers at example.com!"},
            {"createdAt", "2026-01-01T10:59:00Z"}};
        // A deleted event stays readable and only gains "deletedAt", so a client can show that it
        // was removed.
        if (m_deleted_events.contains(path[1])) {
            preview["deletedAt"] = m_deleted_events[path[1]];
        }
        return json_answer(200, preview);
    }
    if (path[0] == "events" && path.size() == 3 && path[2] == "delete" && method == "POST") {
        // The id is not compared with the seed: deleting an unknown event succeeds, yet reading it
        // still gives 404. Repeating a delete gives a new action id each time.
        m_deleted_events[path[1]] = stand_in_time;
        return json_answer(200, {{"state", "succeeded"},
                                 {"actionId", numbered_uuid("a0000000", m_next_action++)},
                                 {"replayed", false}});
    }
    // This route and the search must come before the member lookup, which would take
    // "restrictions" or "search" for a public key.
    if (path.size() == 2 && path[1] == "restrictions" && method == "GET") {
        return json_answer(200, {{"items", m_restrictions}, {"nextCursor", nullptr}});
    }
    if (path.size() == 2 && path[1] == "search" && method == "GET") {
        const std::string q = query.contains("q") ? query.at("q") : "";
        Json items = Json::array();
        for (const StaffMember& member : m_seed.members) {
            // Names match anywhere and in any case, so "mod" finds "Head Mod"; keys match only
            // from their start and in the same case. With no `q` every member is listed, since
            // every key starts with the empty string.
            if (contains_folded(member.display_name, q) || member.pubkey.starts_with(q)) {
                items.push_back({{"pubkey", member.pubkey}, {"displayName", member.display_name}});
            }
        }
        return json_answer(200, {{"items", items}});
    }
    const auto member =
        std::ranges::find_if(m_seed.members, [&](const StaffMember& m) { return m.pubkey == path[1]; });
    if (member == m_seed.members.end()) {
        return not_found();
    }
    if (path.size() == 2 && method == "GET") {
        // Restrictions and operators are looked up afresh on each read, so a ban or a new operator
        // shows in the member's next answer without being copied into the seed.
        const auto restriction = std::ranges::find_if(
            m_restrictions, [&](const Json& r) { return r["pubkey"] == member->pubkey; });
        const bool staff =
            std::ranges::any_of(m_operators, [&](const Json& o) { return o["pubkey"] == member->pubkey; });
        return json_answer(
            200, {{"pubkey", member->pubkey},
                  {"profile", {{"displayName", member->display_name}}},
                  {"role", member->role},
                  {"banned", restriction != m_restrictions.end() && (*restriction)["banned"] == true},
                  {"mutedUntil", restriction == m_restrictions.end() ? Json() : (*restriction)["mutedUntil"]},
                  {"isStaff", staff}});
    }
    if (path.size() != 3) {
        return not_found();
    }
    if (method == "DELETE" && (path[2] == "ban" || path[2] == "timeout")) {
        // Creates a blank record when the member has none; the clean-up below removes it again, so
        // lifting a ban that was never set still answers 204 and leaves nothing behind.
        Json& restriction = restriction_of(member->pubkey);
        restriction[path[2] == "ban" ? "banned" : "mutedUntil"] = path[2] == "ban" ? Json(false) : Json();
        // A record lives only while it bans or mutes. For a member both banned and muted, lifting
        // the ban keeps it and lifting the mute then drops it. The erase may leave `restriction`
        // dangling, so it must not be used afterwards.
        std::erase_if(m_restrictions,
                      [](const Json& r) { return r["banned"] == false && r["mutedUntil"].is_null(); });
        return ScriptedReply::with_body(204, "", "");
    }
    if (method == "POST" && (path[2] == "ban" || path[2] == "timeout")) {
        const Json request = Json::parse(body, nullptr, false);
        Json& restriction = restriction_of(member->pubkey);
        if (path[2] == "ban") {
            restriction["banned"] = true;
            restriction["banReason"] = request.value("reason", Json());
        } else {
            // Always one day after stand_in_time, whatever duration the request asks for.
            restriction["mutedUntil"] = "2026-01-02T12:00:00Z";
            restriction["muteReason"] = request.value("reason", Json());
        }
        return json_answer(200, {{"state", "succeeded"},
                                 {"actionId", numbered_uuid("a0000000", m_next_action++)},
                                 {"replayed", false}});
    }
    return not_found();
}

Json StaffApiStandIn::action_record(const std::string& action, const Json& request_body) {
    // Takes its number from the same counter as the direct actions, so numbers are not reused
    // between the two; the first group, "b0000000" here, tells them apart.
    Json record = {{"id", numbered_uuid("b0000000", m_next_action++)},
                   {"requestId", request_body.value("requestId", "")},
                   {"actorPubkey", m_seed.members.at(0).pubkey},
                   {"actorRole", "operator"},
                   {"action", action},
                   {"status", "succeeded"},
                   {"createdAt", stand_in_time},
                   {"updatedAt", stand_in_time}};
    // The body is const, so the key must be known to exist before operator[] reads it. A missing
    // or non-text reason leaves the field out altogether.
    if (request_body.contains("reason") && request_body["reason"].is_string()) {
        record["reason"] = request_body["reason"];
    }
    return record;
}

// Finds the member's record or appends one with "banned" and "mutedUntil" both set, since the
// clean-up and the member view read those keys. The reference points into a vector and holds only
// until a record is added or erased.
Json& StaffApiStandIn::restriction_of(const std::string& pubkey) {
    const auto found =
        std::ranges::find_if(m_restrictions, [&](const Json& r) { return r["pubkey"] == pubkey; });
    if (found != m_restrictions.end()) {
        return *found;
    }
    return m_restrictions.emplace_back(Json{{"pubkey", pubkey},
                                            {"banned", false},
                                            {"mutedUntil", nullptr},
                                            {"actorPubkey", m_seed.members.at(0).pubkey},
                                            {"updatedAt", stand_in_time}});
}

}  // namespace zuvo::testing
