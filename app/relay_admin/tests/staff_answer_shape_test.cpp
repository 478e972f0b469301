/*
 * Checks which answers decode_staff_response accepts, given the staff request they reply to, the
 * HTTP status and a body that may be absent. Records are tried in two forms: an object with named
 * fields, where optional ones may be left out, and an array with one fixed slot per field, where
 * null fills an optional slot. Each test builds a table of rows and hands it to expect_verdicts,
 * which makes the call and compares the outcome. Many refused bodies are an accepted fixture
 * changed in one place by the small helpers, so a wrong verdict points at that change. The shared
 * fixtures are const, and the helpers work on copies.
 */
#include <gtest/gtest.h>

#include "app/relay_admin/staff_answer_shape.hpp"

namespace zuvo::app::relay_admin::answer_shape_test {
namespace {

namespace staff_route = records::staff_route;
using Json = nlohmann::json;
using records::StaffRequest;

// Holds only the eight fields an action needs, so a case that removes one of them must be refused
// and a case that adds an optional one, such as reason, tests that field alone.
const Json action_object =
    Json::parse(R"({"id":"a","requestId":"r","actorPubkey":"p","actorRole":"operator","action":"timeout",)"
                R"("status":"enforcing","createdAt":"c","updatedAt":"u"})");
// The same record by position, with eleven slots against the object's eight keys. The three extra
// slots, 6 to 8, sit between status and createdAt; null in slot 6 shows that an optional value
// must still hold its place.
const Json action_array = Json::parse(R"(["a","r","p","moderator","ban","failed",null,"e","boom","c","u"])");
// The smallest report object the tests accept: ten string fields, with note, message and
// activeAction left out. ReportRecords adds these one at a time.
const Json report_object = Json::parse(
    R"({"id":"r","communityId":"c","communityHost":"h","reportEventId":"e","reporterPubkey":"p",)"
    R"("targetKind":"message","target":"t","reportType":"spam","status":"open","createdAt":"c"})");
// Eighteen slots, counted from 0: status is at 11, createdAt at 16 and the message at 17.
// ReportRecords writes to slot 17 by number, so a change to the slot order must be carried over
// there.
const Json report_array = Json::parse(
    R"(["r","c","h","e","p","message","t","spam",null,null,null,"resolved","s",null,"a",null,"c",null])");

// Copies of a fixture with one change each.
Json with(Json object, const std::string& key, Json value) {
    // Adds the key if it is missing and overwrites it otherwise. Together with without() this
    // renames a field: removing "id" and adding "ID" gives a record that differs only in the case
    // of one key.
    object[key] = std::move(value);
    return object;
}
Json without(Json object, const std::string& key) {
    // Erasing a key that isn't there does nothing, so a misspelt key would leave the fixture whole
    // and a row that expects a refusal would fail.
    object.erase(key);
    return object;
}
Json with_element(Json array, std::size_t index, Json value) {
    // The index must lie inside the array: nlohmann::json fills a gap with nulls when a non-const
    // array is indexed past its end, which would change the length as well as the value.
    array[index] = std::move(value);
    return array;
}
Json dropping_last(Json array) {
    // Needs at least one element. On an empty array size() - 1 wraps round to a huge index and
    // erase throws out_of_range.
    array.erase(array.size() - 1);
    return array;
}
Json appending(Json array, Json value) {
    // Adds the value as a single element even when it is an array itself, so the result is exactly
    // one slot longer.
    array.push_back(std::move(value));
    return array;
}

// Rows are filled by position, so the member order matters: status comes last and may be left out,
// which means 200. A body of std::nullopt means that no body came at all, which differs from
// Json(nullptr), a body holding the JSON value null.
struct Verdict {
    StaffRequest request;
    std::optional<Json> body;
    bool fits = false;
    std::uint16_t status = 200;
};

// Uses EXPECT_EQ and not ASSERT_EQ, so one wrong row doesn't hide the rows after it. The message
// gives the route as its index among the alternatives of StaffRequest, since the empty route
// structs have no text to print.
void expect_verdicts(const std::vector<Verdict>& verdicts) {
    for (const Verdict& each : verdicts) {
        EXPECT_EQ(decode_staff_response(each.request, each.status, each.body), each.fits)
            << "route " << each.request.index() << ", status " << each.status << ", body "
            << (each.body ? each.body->dump() : "(empty)");
    }
}

// Gives each record shape here at least one body that must be accepted, so that a decoder which
// refuses too much is caught. LiftRestriction is the exception in form: its accepted answer has no
// body.
TEST(StaffAnswerShapes, EveryRouteTakesItsRecordInBothForms) {
    // A feedback list entry is narrower than the record GetFeedback takes: it has bodySummary in
    // place of body and needs neither eventId nor eventCreatedAt. As arrays the two have eight and
    // ten slots.
    const Json summary =
        Json::parse(R"({"id":"f","submitterPubkey":"p","bodySummary":"b","status":"new","receivedAt":"t"})");
    // Four fields are enough for the object, while the array form of the same record, in the
    // ListRestrictions row below, needs eight slots.
    const Json restriction =
        Json::parse(R"({"pubkey":"p","banned":false,"actorPubkey":"a","updatedAt":"t"})");
    // Some rows pin down leniency on purpose: sources may be empty or repeat a value, as in
    // ["db","db"], and one list may mix object and array records. A missing nextCursor is fine in
    // an object. The pending DirectAction row must name status 202, because the default of 200
    // goes with "succeeded".
    expect_verdicts({
        {staff_route::Probe{},
         Json::parse(R"({"status":"ok","authMode":"nip98","canAct":true,"canStaff":false})"), true},
        {staff_route::Probe{}, Json::parse(R"(["ok","disabled",null,null,false,false])"), true},
        {staff_route::ListReports{}, Json::array({report_object, report_array}), true},
        {staff_route::GetReport{}, report_object, true},
        {staff_route::GetReport{}, report_array, true},
        {staff_route::ResolveReport{}, Json::parse(R"({"status":"resolved","activeAction":null})"), true},
        {staff_route::ResolveReport{}, Json::array({"processing", action_array}), true},
        {staff_route::ReopenReport{}, Json::parse(R"({"status":"open"})"), true},
        {staff_route::ReopenReport{}, Json::parse(R"(["open"])"), true},
        {staff_route::CancelReport{}, Json{{"status", "open"}, {"activeAction", action_object}}, true},
        {staff_route::CancelReport{}, Json::array({"open", action_array}), true},
        {staff_route::ListFeedback{},
         Json::array({summary, Json::parse(R"(["f",null,"h","p",null,"b","reviewed","t"])")}), true},
        {staff_route::GetFeedback{},
         Json::parse(R"({"id":"f","eventId":"e","submitterPubkey":"p","body":"b","status":"archived",)"
                     R"("eventCreatedAt":"c","receivedAt":"t"})"),
         true},
        {staff_route::GetFeedback{}, Json::parse(R"(["f","c","h","e","p","bug","b","new","c","t"])"), true},
        {staff_route::SetFeedbackStatus{}, Json::parse(R"({"status":"archived"})"), true},
        {staff_route::SetFeedbackStatus{}, Json::parse(R"(["new"])"), true},
        {staff_route::ListOperators{},
         Json::parse(
             R"([{"pubkey":"p","effectiveRole":"operator","sources":["config"]},["q","moderator",[]]])"),
         true},
        {staff_route::PutOperator{},
         Json::parse(R"({"pubkey":"p","effectiveRole":"moderator","sources":["db","db"]})"), true},
        {staff_route::PutOperator{}, Json::parse(R"(["p","operator",["owner_fallback"]])"), true},
        {staff_route::DeleteOperator{}, Json::parse(R"({"deleted":"p"})"), true},
        {staff_route::DeleteOperator{}, Json::parse(R"(["p"])"), true},
        {staff_route::ListRestrictions{}, Json{{"items", Json::array({restriction})}, {"nextCursor", "n"}},
         true},
        {staff_route::ListRestrictions{}, Json::parse(R"([[["p",true,"x","y",null,null,"a","t"]],null])"),
         true},
        {staff_route::LiftRestriction{}, std::nullopt, true},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"succeeded","actionId":"a","replayed":false})"),
         true},
        {staff_route::DirectAction{}, Json::parse(R"(["pending","a",true])"), true, 202},
        {staff_route::ListCommunities{}, Json::parse(R"({"items":[{"id":"c","host":"h"}]})"), true},
        {staff_route::ListCommunities{}, Json::parse(R"([[["c","h","i"]],"n"])"), true},
        {staff_route::SearchMembers{}, Json::parse(R"({"items":[{"pubkey":"p","nip05":"n"}]})"), true},
        {staff_route::SearchMembers{}, Json::parse(R"([[["p",null,null,"u"]]])"), true},
        {staff_route::GetMember{},
         Json::parse(R"({"pubkey":"p","banned":false,"profile":{"about":"a"},"role":"admin"})"), true},
        {staff_route::GetMember{}, Json::parse(R"(["p",[null,null,null,null],"member",true,"m",false])"),
         true},
        {staff_route::GetEvent{},
         Json::parse(
             R"({"id":"e","authorPubkey":"a","kind":1,"content":"","createdAt":"c","deletedAt":null})"),
         true},
        {staff_route::GetEvent{}, Json::parse(R"(["e","a",7,"x","c",null,"ch"])"), true},
    });
}

// Covers the rules around a record: whether a body may be present, which status goes with it and
// whether a list is bare or wrapped.
TEST(StaffAnswerShapes, BodiesStatusesAndFormsThatDoNotFit) {
    // DirectAction ties its state to the status: "succeeded" fits 200, "pending" fits 202, the
    // swapped pairs fail and 201 fits neither. Key order and unknown keys don't matter, as the row
    // with "x" shows. ListReports takes a bare array and refuses a wrapper, while ListRestrictions
    // and SearchMembers need the wrapper with items, so a bare list of records is refused there.
    // Types are strict too: a kind of 1.0 is refused where 1 is accepted, and a status given as
    // {"archived":{}} doesn't pass for the string.
    expect_verdicts({
        {staff_route::LiftRestriction{}, std::nullopt, true, 204},
        {staff_route::LiftRestriction{}, Json::object(), false},
        {staff_route::LiftRestriction{}, Json(nullptr), false},
        {staff_route::GetReport{}, std::nullopt, false},
        {staff_route::Probe{}, std::nullopt, false},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"pending","actionId":"a","replayed":false})"),
         false, 200},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"succeeded","actionId":"a","replayed":false})"),
         false, 202},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"succeeded","actionId":"a","replayed":false})"),
         false, 201},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"pending","actionId":"a","replayed":false})"),
         false, 201},
        {staff_route::DirectAction{},
         Json::parse(R"({"actionId":"a","replayed":true,"x":[],"state":"pending"})"), true, 202},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"succeeded","actionId":"a"})"), false},
        {staff_route::DirectAction{},
         Json::parse(R"({"state":"succeeded","actionId":"a","replayed":"true"})"), false},
        {staff_route::DirectAction{}, Json::parse(R"({"state":"done","actionId":"a","replayed":true})"),
         false},
        {staff_route::DirectAction{}, Json::parse(R"({"actionId":"a","replayed":true})"), false},
        {staff_route::DirectAction{}, Json::parse(R"(["succeeded","a",true,null])"), false},
        {staff_route::DirectAction{}, std::nullopt, false},
        {staff_route::ListReports{}, Json::array(), true},
        {staff_route::ListReports{}, Json{{"reports", Json::array({report_object})}}, false},
        {staff_route::ListReports{}, Json::array({1}), false},
        {staff_route::ListRestrictions{},
         Json::parse(R"([{"pubkey":"p","banned":false,"actorPubkey":"a","updatedAt":"t"}])"), false},
        {staff_route::ListRestrictions{}, Json::parse(R"({"items":[]})"), true},
        {staff_route::ListFeedback{}, Json::object(), false},
        {staff_route::ListOperators{},
         Json::parse(R"([{"pubkey":"p","effectiveRole":"operator","sources":["config",1]}])"), false},
        {staff_route::SearchMembers{}, Json::parse(R"([{"pubkey":"p"}])"), false},
        {staff_route::GetMember{}, Json::parse(R"({"pubkey":"p","banned":false,"role":{"owner":{}}})"),
         false},
        {staff_route::SetFeedbackStatus{}, Json::parse(R"({"status":{"archived":{}}})"), false},
        {staff_route::GetEvent{},
         Json::parse(R"({"id":"e","authorPubkey":"a","kind":1.0,"content":"","createdAt":"c"})"), false},
    });
}

// Changes single fields of the probe and action answers to show which may be absent or null and
// which values are allowed.
TEST(StaffAnswerShapes, ProbeAndActionRecords) {
    // Leaves out role and source, the two optional fields; the first rows below show that null and
    // a known source are accepted for them as well.
    const Json probe = Json::parse(R"({"status":"ok","authMode":"nip98","canAct":true,"canStaff":false})");
    // Six slots, with role and source as nulls at 2 and 3. Five or seven slots are refused, so the
    // length must match exactly.
    const Json probe_array = Json::parse(R"(["ok","disabled",null,null,false,false])");
    const Json resolved = Json::parse(R"({"status":"resolved"})");
    // CancelReport is stricter than ResolveReport: it needs status "open" and a real action, and
    // refuses a missing or null activeAction, which a resolved report may have.
    const Json cancelled = Json{{"status", "open"}, {"activeAction", action_object}};
    // Optional differs between the two forms: {"status":"resolved"} is accepted without
    // activeAction, but ["resolved"] is one slot short and only ["resolved",null] fits. Keys and
    // values are matched with their case, so "Status" and "OK" are both refused. A fault inside
    // the nested action, such as a number for expiresAt, refuses the whole answer.
    expect_verdicts({
        {staff_route::Probe{}, with(with(probe, "role", nullptr), "source", nullptr), true},
        {staff_route::Probe{}, with(probe, "source", "owner_fallback"), true},
        {staff_route::Probe{}, with(probe, "canAct", 1), false},
        {staff_route::Probe{}, with(probe, "canAct", "true"), false},
        {staff_route::Probe{}, with(probe, "canAct", nullptr), false},
        {staff_route::Probe{}, without(probe, "canStaff"), false},
        {staff_route::Probe{}, with(probe, "status", "OK"), false},
        {staff_route::Probe{}, with(probe, "role", "owner"), false},
        {staff_route::Probe{}, dropping_last(probe_array), false},
        {staff_route::Probe{}, appending(probe_array, false), false},
        {staff_route::Probe{}, Json("ok"), false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", with(action_object, "reason", "r")),
         true},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", with(action_object, "expiresAt", 5)),
         false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", with(action_object, "createdAt", 5)),
         false},
        {staff_route::CancelReport{},
         with(cancelled, "activeAction", with(action_object, "actorRole", "owner")), false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", with(action_object, "status", "done")),
         false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", without(action_object, "updatedAt")),
         false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", dropping_last(action_array)), false},
        {staff_route::CancelReport{}, without(cancelled, "activeAction"), false},
        {staff_route::CancelReport{}, with(cancelled, "activeAction", nullptr), false},
        {staff_route::CancelReport{}, with(cancelled, "status", "resolved"), false},
        {staff_route::ResolveReport{}, resolved, true},
        {staff_route::ResolveReport{}, with(resolved, "activeAction", nullptr), true},
        {staff_route::ResolveReport{}, with(resolved, "activeAction", action_object), true},
        {staff_route::ResolveReport{}, with(resolved, "activeAction", 5), false},
        {staff_route::ResolveReport{}, Json::parse(R"(["resolved"])"), false},
        {staff_route::ResolveReport{}, Json::parse(R"(["resolved",null])"), true},
        {staff_route::ResolveReport{}, Json::parse(R"({"Status":"resolved"})"), false},
        {staff_route::ReopenReport{}, Json::object(), false},
        {staff_route::ReopenReport{}, Json::parse(R"({"status":"open","note":[1,{}],"at":null})"), true},
        {staff_route::ReopenReport{}, Json::parse(R"({"status":"resolved"})"), false},
        {staff_route::ReopenReport{}, Json::array(), false},
        {staff_route::ReopenReport{}, Json::parse(R"(["open",1])"), false},
        {staff_route::ReopenReport{}, Json(true), false},
        {staff_route::SetFeedbackStatus{}, Json(nullptr), false},
        {staff_route::SetFeedbackStatus{}, Json(3), false},
    });
}

// Shows that checks reach into the nested message and action, and that one bad report refuses a
// whole list.
TEST(StaffAnswerShapes, ReportRecords) {
    // The array form of a message has four slots, ending in deletedAt. Dropping that null leaves
    // three and must be refused, although the value itself is optional.
    const Json message = Json::parse(R"(["a","hi","c",null])");
    // Renaming "id" to "ID" fails because the misnamed key counts as unknown and is skipped, which
    // leaves the required one missing; an unknown "extra" on a complete report does no harm,
    // however deeply it is nested. The forms may also be mixed between levels: an object report
    // may hold an array action or message.
    expect_verdicts({
        {staff_route::GetReport{}, with(report_object, "note", nullptr), true},
        {staff_route::GetReport{}, with(report_object, "note", ""), true},
        {staff_route::GetReport{}, with(report_object, "id", nullptr), false},
        {staff_route::GetReport{}, with(without(report_object, "id"), "ID", "r"), false},
        {staff_route::GetReport{}, with(without(report_object, "createdAt"), "CreatedAt", "c"), false},
        {staff_route::GetReport{}, with(report_object, "extra", Json::parse(R"({"nested":[1,{"x":null}]})")),
         true},
        {staff_route::GetReport{}, with(report_object, "createdAt", 17), false},
        {staff_route::GetReport{}, with(report_object, "status", "closed"), false},
        {staff_route::GetReport{}, with(report_object, "status", Json{{"open", Json::object()}}), false},
        {staff_route::GetReport{}, with(report_object, "activeAction", action_array), true},
        {staff_route::GetReport{}, with(report_object, "activeAction", 5), false},
        {staff_route::GetReport{}, with(report_object, "message", message), true},
        {staff_route::GetReport{}, with(report_object, "message", dropping_last(message)), false},
        {staff_route::GetReport{}, with(report_object, "message", "hi"), false},
        {staff_route::GetReport{},
         with(report_object, "message",
              Json::parse(R"({"authorPubkey":"a","content":"x","createdAt":"c","deletedAt":"d"})")),
         true},
        {staff_route::GetReport{}, with_element(report_array, 17, message), true},
        {staff_route::GetReport{}, dropping_last(report_array), false},
        {staff_route::GetReport{}, appending(report_array, nullptr), false},
        {staff_route::ListReports{}, Json::array({report_array, with(report_object, "note", "n")}), true},
        {staff_route::ListReports{}, Json::array({report_object, dropping_last(report_array)}), false},
    });
}

}  // namespace
}  // namespace zuvo::app::relay_admin::answer_shape_test
