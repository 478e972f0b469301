// The kit record rules: each kind of value at its limits, the recipe names and d tags, and the
// tags a kit event must carry.
#include "app/relay/kits/kit_records.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json/json.hpp"
#include "core/text/base64.hpp"

namespace zuvo::app::relay::kits {
namespace {

using nlohmann::json;

// It has no final "/", and since communities are compared byte for byte, adding one is enough to
// make a mismatch.
const std::string community = "https://relay.example.com";
const std::string owner(64, 'a');
const std::string other_key(64, 'b');
const std::string revision = "0f8fad5b-d9cb-469f-a165-70867728950e";
const std::string channel = "7c9e6679-7425-40de-944b-e07fc1f90ae7";

// Wraps a value in an otherwise sound record, so a test can vary the version or the deleted flag
// without touching the rest.
json record_of(json value, unsigned version = 1, bool deleted = false) {
    return {
        {"version", version}, {"community", community}, {"deleted", deleted}, {"value", std::move(value)}};
}

json team() {
    return {{"type", "team"}, {"id", "ops"}, {"name", "Ops"}, {"agents", {owner}}};
}

// The byte and chunk counts are given separately so that a test can make them disagree, as with
// 16,385 bytes in 1 chunk.
json manifest(std::uint64_t bytes, std::uint64_t chunks) {
    return {{"owner", owner},   {"bytes", bytes},       {"digest", std::string(64, 'c')},
            {"chunks", chunks}, {"revision", revision}, {"version", 1}};
}

json portable_team() {
    json value = team();
    // One byte more than a full chunk is the smallest size that takes two chunks, so it tests the
    // rounding up.
    value["portable"] = manifest(16'385, 2);
    return value;
}

// In these braces a pair that starts with a string becomes an object member, while a lone string
// becomes a list. `assignments` is therefore an object from channel to group, and `channels` a
// list of one.
json placement() {
    return {{"type", "groups"},
            {"id", "me"},
            {"groups", {{{"id", "g1"}, {"name", "Work"}, {"defaultTemplateId", ""}}}},
            {"assignments", {{channel, "g1"}}},
            {"channels", {channel}}};
}

// The id can be chosen because it decides the recipe name: ids that begin with "me-section-" get
// the personal one.
json template_value(std::string id = "tpl") {
    return {{"type", "template"}, {"id", std::move(id)},     {"name", "Standup"}, {"description", ""},
            {"teamIds", {"ops"}}, {"agents", json::array()}, {"canvas", "{}"}};
}

json team_text() {
    // Three bytes is the least a team text may have.
    return {{"type", "team-text"}, {"id", "ops"}, {"owner", owner}, {"manifest", manifest(3, 1)}};
}

// The id is built from the revision and the index as the rules require, so changing `index` keeps
// the chunk consistent. "AAAA" is sound base64 for three bytes.
json payload_chunk(std::uint64_t index = 7, std::string data = "AAAA") {
    return {{"type", "team-payload"},  {"id", revision + "-" + std::to_string(index)},
            {"teamId", "ops"},         {"owner", owner},
            {"revision", revision},    {"index", index},
            {"data", std::move(data)}, {"version", 1},
            {"community", community}};
}

// Pads a text member so that the record's compact JSON is exactly `bytes` long.
json padded(json record, const json::json_pointer& member, std::size_t bytes) {
    // Emptying the member first lets the next line measure everything else, quotes included. Each
    // 'x' then adds exactly one byte because it needs no escape. `bytes` must not be below that
    // measured size, or the subtraction would wrap.
    record[member] = "";
    record[member] = std::string(bytes - zuvo::json::dump(record).size(), 'x');
    EXPECT_EQ(zuvo::json::dump(record).size(), bytes);
    return record;
}

// The "d " prefix keeps an accepted tag apart from an error text, so one string comparison covers
// both outcomes.
std::string outcome(const json& record, const std::string& given = community) {
    const auto d = prepare_channel_kit(record, given);
    return d ? "d " + *d : d.error();
}

constexpr std::string_view recipe = "Invalid channel recipe";
constexpr std::string_view placement_error = "Invalid Me placement";

TEST(KitRecordsTest, EachKindOfValueGivesItsDTag) {
    // The colon and slashes of the community are percent-encoded, so the colons left in a `d` tag
    // are its separators.
    const std::string c = "https%3A%2F%2Frelay.example.com";
    EXPECT_EQ(outcome(record_of(team())), "d zuvo-channel-kit-v1:" + c + ":team:ops");
    EXPECT_EQ(outcome(record_of(portable_team(), 2)), "d zuvo-channel-kit-v2:" + c + ":team:ops");
    EXPECT_EQ(outcome(record_of(placement())), "d zuvo-me-kit-v1:" + c + ":groups:me");
    EXPECT_EQ(outcome(record_of(template_value())), "d zuvo-channel-kit-v1:" + c + ":template:tpl");
    // The trailing hyphen matters: "me-section-a" gets the personal recipe, while "me-section"
    // below stays a channel kit.
    EXPECT_EQ(outcome(record_of(template_value("me-section-a"))),
              "d zuvo-me-kit-v1:" + c + ":template:me-section-a");
    EXPECT_EQ(outcome(record_of(template_value("me-section"))),
              "d zuvo-channel-kit-v1:" + c + ":template:me-section");
    EXPECT_EQ(outcome(record_of(team_text())), "d zuvo-team-text-v1:" + c + ":" + owner + ":ops");
    // A chunk's tag carries owner, team id, revision and index, so chunks of one team and revision
    // differ by their index.
    EXPECT_EQ(outcome(record_of(payload_chunk())),
              "d zuvo-team-payload-v1:" + c + ":" + owner + ":ops:" + revision + ":7");
    EXPECT_EQ(kit_recipe_name(record_of(payload_chunk())), "zuvo-team-payload-v1");
    EXPECT_EQ(kit_recipe_name(record_of(team_text())), "zuvo-team-text-v1");
}

TEST(KitRecordsTest, RecordSizeLimitsDependOnTheKind) {
    const json::json_pointer name("/value/name");
    const json::json_pointer canvas("/value/canvas");
    // A template's canvas may hold 24,576 bytes by its own rule, so at these sizes it is the limit
    // on the whole record that decides.
    json roomy = record_of(template_value());
    EXPECT_EQ(outcome(padded(roomy, canvas, 16'384)).substr(0, 2), "d ");
    EXPECT_EQ(outcome(padded(roomy, canvas, 16'385)), recipe);
    // A payload chunk may reach 49,152 bytes; its own data limit keeps it smaller, so the record
    // grows here through a member the rules then refuse: the size test comes first.
    EXPECT_EQ(outcome(padded(record_of(payload_chunk()), json::json_pointer("/value/data"), 49'153)), recipe);
    // A full chunk of 16,384 bytes encodes to exactly the longest `data` text allowed.
    const std::string full_chunk = text::base64_encode(std::vector<std::uint8_t>(16'384, 7));
    EXPECT_EQ(full_chunk.size(), 21'848u);
    EXPECT_EQ(outcome(record_of(payload_chunk(7, full_chunk))).substr(0, 2), "d ");
    // Shows that the record just accepted is larger than the 16,384 bytes that stop a template, so
    // a payload really has the wider limit.
    EXPECT_GT(zuvo::json::dump(record_of(payload_chunk(7, full_chunk))).size(), 16'384u);
    EXPECT_EQ(outcome(padded(record_of(team()), name, 16'384)), recipe) << "the name has its own limit";
}

TEST(KitRecordsTest, RefusesRecordsThatBreakARule) {
    using Change = std::function<void(json&)>;
    // `change` is left empty where the starting record already breaks the rule, as with a version
    // 2 template.
    struct Case {
        std::string label;
        json record;
        Change change;
        std::string_view expected;
    };
    // Exactly as long as a team name may be, so it can fail only for being blank.
    const std::string spaces(120, ' ');
    // Trimmed, this would be 120 characters and fit; its refusal shows that the leading space
    // counts.
    const std::string visible_121 = " " + std::string(120, 'n');
    // The other numbers in a size case are kept consistent so that one rule is hit: 8,388,609
    // bytes do take 513 chunks, and 131,076 bytes do take 9, which leaves the byte count as the
    // thing refused.
    const std::vector<Case> cases = {
        {"unknown record key", record_of(team()), [](json& r) { r["extra"] = 1; }, recipe},
        {"version 3", record_of(team()), [](json& r) { r["version"] = 3; }, recipe},
        {"version as a float", record_of(team()), [](json& r) { r["version"] = 1.0; }, recipe},
        {"other community", record_of(team()), [](json& r) { r["community"] = community + "/"; }, recipe},
        {"deleted missing", record_of(team()), [](json& r) { r.erase("deleted"); }, recipe},
        {"id not a string", record_of(team()), [](json& r) { r["value"]["id"] = 1; }, recipe},
        {"unknown type", record_of(team()), [](json& r) { r["value"]["type"] = "crew"; }, recipe},
        {"blank team name", record_of(team()), [&](json& r) { r["value"]["name"] = spaces; }, recipe},
        {"121 characters", record_of(team()), [&](json& r) { r["value"]["name"] = visible_121; }, recipe},
        {"repeated agent", record_of(team()),
         [](json& r) {
             // Two strings in braces make a list of two, here the same sound key twice, so the
             // repeat is the only fault.
             r["value"]["agents"] = {owner, owner};
         },
         recipe},
        {"upper-case agent", record_of(team()),
         [](json& r) { r["value"]["agents"] = {std::string(64, 'A')}; }, recipe},
        {"version 2 template", record_of(template_value(), 2), {}, recipe},
        {"version 2 without portable", record_of(team(), 2), {}, recipe},
        {"version 2 with no agents", record_of(portable_team(), 2),
         [](json& r) { r["value"]["agents"] = json::array(); }, recipe},
        {"chunks 1 for 16,385 bytes", record_of(portable_team(), 2),
         [](json& r) { r["value"]["portable"] = manifest(16'385, 1); }, recipe},
        {"bytes over 8 MiB", record_of(portable_team(), 2),
         [](json& r) { r["value"]["portable"] = manifest(8'388'609, 513); }, recipe},
        {"placement not me", record_of(placement()), [](json& r) { r["value"]["id"] = "you"; }, recipe},
        {"upper-case channel", record_of(placement()),
         [](json& r) { r["value"]["channels"] = {"7C9E6679-7425-40DE-944B-E07FC1F90AE7"}; }, placement_error},
        {"repeated channel", record_of(placement()),
         [](json& r) {
             // The channel is a sound UUID, so the repeat causes the refusal, and with the
             // placement message instead of the recipe one.
             r["value"]["channels"] = {channel, channel};
         },
         placement_error},
        {"channels not a list", record_of(placement()), [](json& r) { r["value"]["channels"] = "x"; },
         placement_error},
        {"assignment to an unknown group", record_of(placement()),
         [](json& r) { r["value"]["assignments"][channel] = "g2"; }, recipe},
        {"repeated group", record_of(placement()),
         [](json& r) { r["value"]["groups"].push_back(r["value"]["groups"][0]); }, recipe},
        {"template without canvas", record_of(template_value()), [](json& r) { r["value"].erase("canvas"); },
         recipe},
        {"deleted team text with manifest", record_of(team_text(), 1, true), {}, recipe},
        {"team text bytes 131,076", record_of(team_text()),
         [](json& r) { r["value"]["manifest"] = manifest(131'076, 9); }, recipe},
        {"team text owned by another", record_of(team_text()),
         [](json& r) { r["value"]["manifest"]["owner"] = other_key; }, recipe},
        {"team text extra key", record_of(team_text()), [](json& r) { r["value"]["name"] = "x"; }, recipe},
        {"chunk index 512", record_of(payload_chunk(512)), {}, recipe},
        {"chunk id with a leading zero", record_of(payload_chunk()),
         [](json& r) { r["value"]["id"] = revision + "-07"; }, recipe},
        {"chunk data without padding", record_of(payload_chunk(7, "AAA=")),
         [](json& r) { r["value"]["data"] = "AAE"; }, recipe},
        {"chunk of a deleted record", record_of(payload_chunk(), 1, true), {}, recipe},
        {"chunk of another community", record_of(payload_chunk()),
         [](json& r) { r["value"]["community"] = "https://other.example.com"; }, recipe},
    };
    for (const Case& each : cases) {
        // The cases are constant, so the change is applied to a copy.
        json record = each.record;
        // Calling an empty `std::function` would throw, so records that start out broken skip this
        // step.
        if (each.change) {
            each.change(record);
        }
        EXPECT_EQ(outcome(record), each.expected) << each.label;
    }
}

TEST(KitRecordsTest, AcceptsTheBoundaryRecords) {
    // A version 1 team may have no agents, while the same list is refused for version 2 in the
    // cases above.
    json empty_team = record_of(team());
    empty_team["value"]["agents"] = json::array();
    json deleted_text = record_of(team_text(), 1, true);
    // The key stays and its value becomes null, which is the form a deleted team text must have.
    deleted_text["value"]["manifest"] = nullptr;
    json largest_text = record_of(team_text());
    // 131,075 is 8 × 16,384 + 3, so the last three bytes need the ninth chunk.
    largest_text["value"]["manifest"] = manifest(131'075, 9);
    json portable = record_of(portable_team(), 2);
    // A portable team's name may have 256 characters; a plain team would be refused from 121 on.
    portable["value"]["name"] = std::string(256, 'n');
    // Combines the highest index with padded data: "AAE=" stands for two bytes, and the padding
    // must be written out.
    json padded_chunk = record_of(payload_chunk(511, "AAE="));
    for (const json& record : {empty_team, deleted_text, largest_text, portable, padded_chunk}) {
        EXPECT_EQ(outcome(record).substr(0, 2), "d ") << record.dump();
    }
}

TEST(KitRecordsTest, EventTagsMustBeExactlyTheRecordsOwn) {
    const json record = record_of(team());
    const std::string d = prepare_channel_kit(record, community).value();
    const json d_tag = {"d", d};
    const json t_tag = {"t", "zuvo-channel-kit-v1"};
    // A list of tags, each an array (a braced list of pairs would read as an object).
    const auto judge = [&](std::vector<json> tags) {
        // The event holds nothing but its tags, which is all this check needs beside the record
        // and the community.
        const auto checked = check_kit_event_tags(json{{"tags", json(std::move(tags))}}, record, community);
        return checked ? std::string("ok") : checked.error();
    };
    EXPECT_EQ(judge({d_tag, t_tag}), "ok");
    // Order does not matter, and "client-id" may repeat and stand anywhere. The values cover both
    // ends of the allowed length, 128 bytes and none.
    EXPECT_EQ(
        judge({{"client-id", std::string(128, 'c')}, t_tag, {"client-id", "a"}, d_tag, {"client-id", ""}}),
        "ok");
    EXPECT_EQ(judge({d_tag, t_tag, {"client-id", std::string(129, 'c')}}), recipe);
    EXPECT_EQ(judge({d_tag}), recipe);
    // The repeated tag is correct in itself; it is refused because it may appear once.
    EXPECT_EQ(judge({d_tag, d_tag, t_tag}), recipe);
    EXPECT_EQ(judge({d_tag, t_tag, {"p", owner}}), recipe);
    // The recipe name is right, but a third entry in the tag is enough to refuse it.
    EXPECT_EQ(judge({d_tag, {"t", "zuvo-channel-kit-v1", "extra"}}), recipe);
    EXPECT_EQ(judge({{"d", d + "x"}, t_tag}), recipe);
    EXPECT_EQ(judge({}), recipe);
    // The tags are the accepted ones; the record names the community without the final "/", so it
    // no longer matches the one given.
    const auto slashed =
        check_kit_event_tags(json{{"tags", json::array({d_tag, t_tag})}}, record, community + "/");
    EXPECT_EQ(slashed.error(), recipe);
}

}  // namespace
}  // namespace zuvo::app::relay::kits
