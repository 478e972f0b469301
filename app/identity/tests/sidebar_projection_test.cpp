/*
 * Checks the two halves of sidebar synchronisation. check_sidebar_projection first judges the
 * payload's own shape, then, for preferences whose metadata counts, the registers in "meta", and
 * last whether the payload equals what those registers project to; each stage has its own message.
 * project_sidebar_metadata does the projecting, and it skips malformed registers instead of
 * reporting them. The helpers build payloads and registers, so that a case spells out little more
 * than what it is about.
 */
#include "app/identity/sidebar_projection.hpp"

#include <gtest/gtest.h>

#include "app/identity/sidebar_metadata_projection.hpp"
#include "core/json/json.hpp"

namespace zuvo::app::identity {
namespace {

nlohmann::json from_text(std::string_view text) {
    return json::parse(text).value();
}

// Turns the result into text, so one table can hold both accepted and refused cases.
std::string projection_outcome(std::string_view key, const nlohmann::json& payload) {
    const auto checked = check_sidebar_projection(key, payload);
    return checked ? "ok" : checked.error();
}

std::string repeated(std::string_view piece, int times) {
    std::string text;
    for (int index = 0; index < times; ++index) {
        text += piece;
    }
    return text;
}

// The names run from "c0" to "c" followed by count - 1, so they are distinct and the object has
// exactly count members.
nlohmann::json channels(int count, const nlohmann::json& entry) {
    nlohmann::json object = nlohmann::json::object();
    for (int index = 0; index < count; ++index) {
        object["c" + std::to_string(index)] = entry;
    }
    return object;
}

// Exactly 16 characters long, the length a register's writer must have; the cases with 15 and 17
// are cut or extended from it.
const std::string writer = "0123456789abcdef";

// A register is an array of clock, writer and value. A null value stands for an entry that has
// been cleared.
nlohmann::json reg(nlohmann::json value) {
    return nlohmann::json::array({1, writer, std::move(value)});
}

// These cases concern the payload's own shape, before metadata comes into play.
TEST(SidebarProjection, PayloadRulesPerPreference) {
    const std::string agent(64, 'a');
    const std::string astral = "\xf0\x9f\x98\x80";
    const nlohmann::json star = {{"starred", true}, {"updatedAt", 0}};
    // Members of extra replace the defaults as well as adding to them, which is how the long-name
    // cases swap out "Work".
    const auto section = [](std::string id, nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json value = {{"id", std::move(id)}, {"name", "Work"}, {"order", 1}};
        value.update(extra);
        return value;
    };
    const auto sections_payload = [](nlohmann::json list) {
        return nlohmann::json{
            {"version", 1}, {"sections", std::move(list)}, {"assignments", nlohmann::json::object()}};
    };
    // Limits are tried on both sides: 500 channels pass and 501 fail; 128 astral characters (256
    // UTF-16 units) pass as a name and 129 (258 units) fail. An active window must be whole days,
    // so 172800 (2 * 86400) passes and 90000 doesn't. A version of 1.0 fails because it is not an
    // integer. An optional icon may be left out but not be null. "channel-stars" ignores a
    // malformed "meta", whereas "main-agent" refuses a payload that has one.
    const struct {
        const char* name;
        std::string key;
        nlohmann::json payload;
        std::string expected;
    } cases[] = {
        {"main agent", "main-agent", {{"version", 1}, {"agent", agent}}, "ok"},
        {"main agent with meta",
         "main-agent",
         {{"version", 1}, {"agent", agent}, {"meta", 1}},
         "Invalid sidebar payload"},
        {"main agent upper case",
         "main-agent",
         {{"version", 1}, {"agent", std::string(64, 'A')}},
         "Invalid sidebar payload"},
        {"version 1.0", "main-agent", {{"version", 1.0}, {"agent", agent}}, "Invalid sidebar payload"},
        {"500 stars", "channel-stars", {{"version", 1}, {"channels", channels(500, star)}}, "ok"},
        {"501 stars",
         "channel-stars",
         {{"version", 1}, {"channels", channels(501, star)}},
         "Invalid sidebar payload"},
        {"updatedAt -1",
         "channel-stars",
         {{"version", 1}, {"channels", {{"c", {{"starred", true}, {"updatedAt", -1}}}}}},
         "Invalid sidebar payload"},
        {"muted under stars",
         "channel-stars",
         {{"version", 1}, {"channels", {{"c", {{"muted", true}, {"updatedAt", 1}}}}}},
         "Invalid sidebar payload"},
        {"stars with malformed meta",
         "channel-stars",
         {{"version", 1}, {"channels", channels(1, star)}, {"meta", 7}},
         "ok"},
        {"filter all", "channel-filter", {{"version", 1}, {"groups", {{"g", "all"}}}}, "ok"},
        {"filter other",
         "channel-filter",
         {{"version", 1}, {"groups", {{"g", "some"}}}},
         "Invalid sidebar payload"},
        {"active window 90000",
         "channel-filter",
         {{"version", 1}, {"groups", nlohmann::json::object()}, {"activeWindowSeconds", {{"g", 90'000}}}},
         "Invalid sidebar payload"},
        {"active window 172800",
         "channel-filter",
         {{"version", 1}, {"groups", nlohmann::json::object()}, {"activeWindowSeconds", {{"g", 172'800}}}},
         "ok"},
        {"sort any strings", "channel-sort", {{"version", 1}, {"groups", {{"", "anything"}}}}, "ok"},
        {"sections", "channel-sections", sections_payload({section("a"), section("b")}), "ok"},
        {"same section id", "channel-sections", sections_payload({section("a"), section("a")}),
         "Invalid sidebar payload"},
        {"icon of 129 units", "channel-sections",
         sections_payload({section("a", {{"icon", repeated("x", 129)}})}), "Invalid sidebar payload"},
        {"icon null", "channel-sections", sections_payload({section("a", {{"icon", nullptr}})}),
         "Invalid sidebar payload"},
        {"no order", "channel-sections", sections_payload({{{"id", "a"}, {"name", "n"}}}),
         "Invalid sidebar payload"},
        {"name of 128 astral characters", "channel-sections",
         sections_payload({section("a", {{"name", repeated(astral, 128)}})}), "ok"},
        {"name of 129 astral characters", "channel-sections",
         sections_payload({section("a", {{"name", repeated(astral, 129)}})}), "Invalid sidebar payload"},
        {"unknown key", "channel-groups", {{"version", 1}}, "Invalid sidebar payload"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(projection_outcome(entry.key, entry.payload), entry.expected) << entry.name;
    }
}

// Here the payloads are well formed on their own, and the outcome hangs on "meta".
TEST(SidebarProjection, MetadataMustCarryTheProjection) {
    // Serves "channel-filter" and "channel-sort" alike, as both keep their values under "groups".
    const auto filter = [](nlohmann::json groups, nlohmann::json meta) {
        return nlohmann::json{{"version", 1}, {"groups", std::move(groups)}, {"meta", std::move(meta)}};
    };
    // Projects to {"a": "active"} alone, since the null register of "b" yields no group.
    const nlohmann::json meta = {{"v", 1}, {"g", {{"a", reg("active")}, {"b", reg(nullptr)}}}};
    // 9007199254740992 is 2^53, one more than the largest integer up to which a double holds every
    // integer exactly.
    const nlohmann::json too_late_clock = {{"v", 1},
                                           {"g", {{"a", {9'007'199'254'740'992ULL, writer, "active"}}}}};
    // Broken metadata and sound metadata that disagrees give different messages. "all" is allowed
    // as a group's value in a filter payload but not in a filter register. In "sections agree" the
    // order register holds 5 while the payload says 0, and both match because the projection
    // numbers sections afresh from 0. A "__proto__" name is refused for groups, sections and
    // assignments, and a register for an unknown field or a fractional order makes the whole
    // metadata invalid.
    const struct {
        const char* name;
        std::string key;
        nlohmann::json payload;
        std::string expected;
    } cases[] = {
        {"agrees", "channel-filter", filter({{"a", "active"}}, meta), "ok"},
        {"extra payload keys", "channel-filter",
         [&] {
             // The added key is no part of the projection, so the comparison must leave it out.
             auto payload = filter({{"a", "active"}}, meta);
             payload["extra"] = true;
             return payload;
         }(),
         "ok"},
        {"one group more", "channel-filter", filter({{"a", "active"}, {"c", "all"}}, meta),
         "Sidebar projection disagrees with metadata"},
        {"register value all", "channel-filter",
         filter({{"a", "all"}}, {{"v", 1}, {"g", {{"a", reg("all")}}}}), "Invalid sidebar metadata"},
        {"sort values", "channel-sort", filter({{"a", "alpha"}}, {{"v", 1}, {"g", {{"a", reg("alpha")}}}}),
         "ok"},
        {"__proto__ group", "channel-sort",
         filter({{"__proto__", "alpha"}}, {{"v", 1}, {"g", {{"__proto__", reg("alpha")}}}}),
         "Invalid sidebar metadata"},
        {"clock of 2^53", "channel-filter", filter({{"a", "active"}}, too_late_clock),
         "Invalid sidebar metadata"},
        {"writer of 15", "channel-filter",
         filter({{"a", "active"}}, {{"v", 1}, {"g", {{"a", {1, writer.substr(1), "active"}}}}}),
         "Invalid sidebar metadata"},
        {"writer of 17", "channel-filter",
         filter({{"a", "active"}}, {{"v", 1}, {"g", {{"a", {1, writer + "0", "active"}}}}}),
         "Invalid sidebar metadata"},
        {"v missing", "channel-filter", filter(nlohmann::json::object(), {{"g", nlohmann::json::object()}}),
         "Invalid sidebar metadata"},
        {"s under filter", "channel-filter",
         filter(nlohmann::json::object(), {{"v", 1}, {"s", nlohmann::json::object()}}),
         "Invalid sidebar metadata"},
        {"sections agree",
         "channel-sections",
         {{"version", 1},
          {"sections", {{{"id", "x"}, {"name", "X"}, {"order", 0}, {"icon", "i"}}}},
          {"assignments", {{"chan", "x"}}},
          {"meta",
           {{"v", 1},
            {"s", {{"x", {{"live", reg(true)}, {"name", reg("X")}, {"order", reg(5)}, {"icon", reg("i")}}}}},
            {"a", {{"chan", reg("x")}}}}}},
         "ok"},
        {"__proto__ section",
         "channel-sections",
         {{"version", 1},
          {"sections", nlohmann::json::array()},
          {"assignments", nlohmann::json::object()},
          {"meta", {{"v", 1}, {"s", {{"__proto__", nlohmann::json::object()}}}}}},
         "Invalid sidebar metadata"},
        {"__proto__ assignment",
         "channel-sections",
         {{"version", 1},
          {"sections", nlohmann::json::array()},
          {"assignments", nlohmann::json::object()},
          {"meta", {{"v", 1}, {"a", {{"__proto__", reg(nullptr)}}}}}},
         "Invalid sidebar metadata"},
        {"unknown section field",
         "channel-sections",
         {{"version", 1},
          {"sections", nlohmann::json::array()},
          {"assignments", nlohmann::json::object()},
          {"meta", {{"v", 1}, {"s", {{"x", {{"colour", reg("red")}}}}}}}},
         "Invalid sidebar metadata"},
        {"fractional order",
         "channel-sections",
         {{"version", 1},
          {"sections", nlohmann::json::array()},
          {"assignments", nlohmann::json::object()},
          {"meta", {{"v", 1}, {"s", {{"x", {{"order", reg(1.5)}}}}}}}},
         "Invalid sidebar metadata"},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(projection_outcome(entry.key, entry.payload), entry.expected) << entry.name;
    }
}

// Sections are sorted by their order register, ties are settled by id, and the places are then
// numbered from 0. Orders -2, none, 5, 7, 7, 9, 9 thus become 0 to 6.
TEST(SidebarMetadataProjection, SortsLiveSectionsAndKeepsTheirAssignments) {
    // The two ids are chosen so that the ways of comparing disagree. By UTF-16 units D83D comes
    // before FFFD, so the astral id is first; by UTF-8 bytes F0 comes after EF, and it would be
    // last.
    const std::string astral_id = "a\xf0\x9f\x98\x80";   // U+1F600: surrogates D83D DE00
    const std::string replacement_id = "a\xef\xbf\xbd";  // U+FFFD
    // Four sections must drop out: "gone" is not live, "text live" holds the string "true" instead
    // of the boolean, "short live" has a register of two elements, and "number name" has no text
    // for a name. Of the assignments only "c1" stays, because "c2" points to a dropped section,
    // "c3" is a number and "c4" lacks its value. There is no "v" here, and projecting doesn't need
    // one.
    const nlohmann::json metadata = {
        {"s",
         {{"late", {{"live", reg(true)}, {"name", reg("Late")}, {"order", reg(5)}, {"icon", reg(nullptr)}}},
          {"early", {{"live", reg(true)}, {"name", reg("Early")}, {"order", reg(-2)}, {"icon", reg("e")}}},
          {replacement_id, {{"live", reg(true)}, {"name", reg("R")}, {"order", reg(7)}}},
          {astral_id, {{"live", reg(true)}, {"name", reg("S")}, {"order", reg(7)}}},
          {"ab", {{"live", reg(true)}, {"name", reg("AB")}, {"order", reg(9)}}},
          {"a", {{"live", reg(true)}, {"name", reg("A")}, {"order", reg(9)}}},
          {"unordered", {{"live", reg(true)}, {"name", reg("U")}}},
          {"gone", {{"live", reg(false)}, {"name", reg("G")}}},
          {"text live", {{"live", reg("true")}, {"name", reg("T")}}},
          {"short live", {{"live", {"x", "y"}}, {"name", reg("T")}}},
          {"number name", {{"live", reg(true)}, {"name", reg(3)}}}}},
        {"a", {{"c1", reg("early")}, {"c2", reg("gone")}, {"c3", reg(4)}, {"c4", {1, writer}}}},
    };
    // "unordered" lands between -2 and 5, where an order of 0 would put it. The null icon of
    // "late" is left out rather than written as null, and "a" precedes "ab" as the shorter of two
    // ids with the same start.
    const nlohmann::json expected = {
        {"sections",
         {{{"id", "early"}, {"name", "Early"}, {"order", 0}, {"icon", "e"}},
          {{"id", "unordered"}, {"name", "U"}, {"order", 1}},
          {{"id", "late"}, {"name", "Late"}, {"order", 2}},
          {{"id", astral_id}, {"name", "S"}, {"order", 3}},
          {{"id", replacement_id}, {"name", "R"}, {"order", 4}},
          {{"id", "a"}, {"name", "A"}, {"order", 5}},
          {{"id", "ab"}, {"name", "AB"}, {"order", 6}}}},
        {"assignments", {{"c1", "early"}}},
    };
    EXPECT_EQ(project_sidebar_metadata("channel-sections", metadata), expected);
    // The key "groups" yields the sections form too, not an object with a "groups" member.
    EXPECT_EQ(project_sidebar_metadata("groups", metadata), expected);

    const nlohmann::json empty_sections = {{"sections", nlohmann::json::array()},
                                           {"assignments", nlohmann::json::object()}};
    // Metadata that isn't even an object projects to the empty form, so a caller gets both members
    // in any case.
    EXPECT_EQ(project_sidebar_metadata("channel-sections", 5), empty_sections);
    EXPECT_EQ(project_sidebar_metadata("channel-filter", nlohmann::json::object()),
              from_text(R"({"groups":{}})"));
    // Only null clears a group: false and 0 are kept as they are, even though neither is a string.
    // The register with a single element is skipped.
    EXPECT_EQ(
        project_sidebar_metadata(
            "channel-sort", {{"g", {{"n", reg(nullptr)}, {"f", reg(false)}, {"z", reg(0)}, {"s", {1}}}}}),
        from_text(R"({"groups":{"f":false,"z":0}})"));
}

}  // namespace
}  // namespace zuvo::app::identity
