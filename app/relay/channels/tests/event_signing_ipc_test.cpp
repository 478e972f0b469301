// The rules of the events the core signs for the interface, through the real program as the
// interface calls it, with a saved identity and no relay: every case answers its exact text, or
// a signed event that nostr-tools verifies.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/identity/identity_credential.hpp"
#include "testing/app/identity_entry.hpp"
#include "testing/app/identity_fixture.hpp"
#include "testing/event_builders.hpp"
#include "testing/ipc_child.hpp"
#include "testing/node_judge.hpp"
#include "testing/secret_tool.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::relay::channels {
namespace {

using nlohmann::json;
using zuvo::testing::distinct_key_tags;
using zuvo::testing::event_json;
using zuvo::testing::hex64;
using zuvo::testing::Tags;
using zuvo::testing::two_to_the_53;
using zuvo::testing::uuid_of;

// The authentication cases spell this host out again in their relay tags, and they are accepted
// only when both agree. Changing the host here alone would turn those accepted cases into
// refusals.
const std::string community = "https://zuvo.example";
// Refusals are compared as whole strings, so rewording a message in the program means changing it
// here as well.
const std::string lifecycle_refusal = "Invalid channel lifecycle command";
// Tasks, comments, statuses, repositories and projects share this one text, so the answer does not
// tell which rule refused the event. A new case is telling only if it departs from an accepted
// event in a single point.
const std::string project_refusal = "Invalid project, task or comment";
const std::string unsupported = "This event is not supported by the packaged relay connection";
const std::string too_large = "Relay event is too large";

// One command for the program together with the answer expected from it. The two case lists fill
// it mainly through the helpers below, and the test turns it into a line of input and later checks
// the answer against it.
struct SigningCase {
    // Shown with a failing check through the scoped trace, so it should differ from the other
    // labels.
    std::string label;
    std::string command;
    // A case that expects a signed event must carry an event object with kind, created_at, tags
    // and content. The test reads these through a const reference, where looking up a key that is
    // absent is undefined behaviour in this JSON library.
    json payload;
    // The refusal, or nothing for an event that must come back signed.
    std::optional<std::string> refusal;
};

// Builds a case for the command that takes a route besides the event. The route is judged too: the
// same valid details event is signed under channel-details and refused under an unknown route.
SigningCase channel_change(std::string label, std::string route, json event,
                           std::optional<std::string> refusal) {
    // The JSON library turns a braced list into an object when each element is a pair that starts
    // with a string, which is why the payload needs no explicit object call. An element of another
    // shape would make the whole list an array.
    return {std::move(label), "relay_channel_sign",
            json{{"community", community}, {"route", std::move(route)}, {"event", std::move(event)}},
            std::move(refusal)};
}

// Builds a case for the command without a route, where the kind of the event decides which rules
// apply. Kind 9000 shows the difference: here it is signed with a lone z tag, while the
// member-administration route checks its role.
SigningCase interface_event(std::string label, json event, std::optional<std::string> refusal) {
    return {std::move(label), "relay_sign", json{{"community", community}, {"event", std::move(event)}},
            std::move(refusal)};
}

// Gives the three tags that a details event starts with and puts the further tags after them. The
// defaults are accepted values, so a case changes only the part it is about.
Tags details_tags(const Tags& extra_tags = {}, std::string name = "General", std::string about = "Talk") {
    Tags tags = {{"h", uuid_of('1')}, {"name", std::move(name)}, {"about", std::move(about)}};
    // Appending keeps the caller's order, and the cases depend on that: visibility followed by ttl
    // is signed, ttl followed by visibility is refused.
    tags.insert(tags.end(), extra_tags.begin(), extra_tags.end());
    return tags;
}

// Wraps the tags in an event of kind 9002, with the name and about text still open to change.
// Cases that need another kind or some content call details_tags directly instead.
json details(const Tags& extra_tags = {}, std::string name = "General", std::string about = "Talk") {
    return event_json(9002, details_tags(extra_tags, std::move(name), std::move(about)));
}

// Numbers the topics so that they all differ. Two equal topics are refused on their own, so
// repeated values would hide whether the limit on the count works: eight are signed and nine are
// refused.
Tags topics(std::size_t count) {
    Tags tags;
    for (std::size_t index = 0; index < count; ++index) {
        tags.push_back({"t", "topic-" + std::to_string(index)});
    }
    return tags;
}

// Lists the cases for the routed command. The key of the saved identity is needed for one of them,
// where the person administers themselves; that case is well formed and therefore answers a
// different text from the malformed ones.
std::vector<SigningCase> channel_cases(const std::string& own_key) {
    const std::string awkward = zuvo::testing::awkward_text();
    // Starts from a valid details event and adds keys that a template does not have. This command
    // must drop them and sign anyway, whereas relay_sign refuses an unknown key. The test later
    // checks that the foreign pubkey and the extra key are absent from the result.
    json with_signed_keys = details();
    with_signed_keys["id"] = hex64('0');
    with_signed_keys["pubkey"] = hex64('b');
    with_signed_keys["sig"] = "not checked when signing";
    with_signed_keys["extra"] = true;
    // Shared by kinds 9000 and 9001 to show that the role belongs to adding and not to removing.
    // It also carries the time limit: created_at of 2^53 - 1, or 9007199254740991, is signed, and
    // one more is refused.
    const Tags member = {{"h", uuid_of('2')}, {"p", hex64('c')}, {"role", "member"}};
    // Limits are tested in pairs, the last accepted value beside the first refused one. The name
    // limit counts characters: 119 letters and one accented letter are 120 characters but 121
    // bytes in UTF-8, and the event is signed. A ttl may be empty or run from 1 to 2147483647,
    // which is 2^31 - 1, without sign, space or leading zero. An empty topic is accepted only when
    // it stands alone, and a reserved word is refused only as a whole, so dm1 passes.
    return {
        channel_change("an unknown route", "channel-rename", details(), lifecycle_refusal),
        channel_change("details with the wrong kind", "channel-details", event_json(9000, details_tags()),
                       lifecycle_refusal),
        channel_change("details with content", "channel-details", event_json(9002, details_tags(), "words"),
                       lifecycle_refusal),
        channel_change("other keys of the event are ignored", "channel-details", with_signed_keys,
                       std::nullopt),
        channel_change("awkward characters in name and about", "channel-details",
                       details({}, "x" + awkward + "x", awkward), std::nullopt),
        channel_change("a name of 120 characters", "channel-details",
                       details({}, std::string(119, 'n') + "\u00e9"), std::nullopt),
        channel_change("a name of 121 characters", "channel-details",
                       details({}, std::string(120, 'n') + "\u00e9"), lifecycle_refusal),
        channel_change("a name beginning with a space", "channel-details", details({}, " name"),
                       lifecycle_refusal),
        channel_change("a name beginning with #", "channel-details", details({}, "#name"), lifecycle_refusal),
        channel_change("a name ending with a no-break space", "channel-details", details({}, "name\u00a0"),
                       lifecycle_refusal),
        channel_change("a name ending with #", "channel-details", details({}, "name#"), std::nullopt),
        channel_change("an empty name", "channel-details", details({}, ""), lifecycle_refusal),
        channel_change("an about of 1000 characters", "channel-details",
                       details({}, "General", std::string(1000, 'a')), std::nullopt),
        channel_change("an about of 1001 characters", "channel-details",
                       details({}, "General", std::string(1001, 'a')), lifecycle_refusal),
        channel_change("an about naming a huddle", "channel-details",
                       details({}, "General", "see Zuvo Huddle (today)"), lifecycle_refusal),
        channel_change("an empty time-to-live", "channel-details", details({{"ttl", ""}}), std::nullopt),
        channel_change("time-to-live 1", "channel-details", details({{"ttl", "1"}}), std::nullopt),
        channel_change("time-to-live 2147483647", "channel-details", details({{"ttl", "2147483647"}}),
                       std::nullopt),
        channel_change("time-to-live 0", "channel-details", details({{"ttl", "0"}}), lifecycle_refusal),
        channel_change("time-to-live 007", "channel-details", details({{"ttl", "007"}}), lifecycle_refusal),
        channel_change("time-to-live +5", "channel-details", details({{"ttl", "+5"}}), lifecycle_refusal),
        channel_change("time-to-live -5", "channel-details", details({{"ttl", "-5"}}), lifecycle_refusal),
        channel_change("time-to-live with a space", "channel-details", details({{"ttl", "5 "}}),
                       lifecycle_refusal),
        channel_change("time-to-live 2147483648", "channel-details", details({{"ttl", "2147483648"}}),
                       lifecycle_refusal),
        channel_change("visibility then time-to-live", "channel-details",
                       details({{"visibility", "private"}, {"ttl", "60"}}), std::nullopt),
        channel_change("time-to-live then visibility", "channel-details",
                       details({{"ttl", "60"}, {"visibility", "private"}}), lifecycle_refusal),
        channel_change("visibility secret", "channel-details", details({{"visibility", "secret"}}),
                       lifecycle_refusal),
        channel_change("eight topics", "channel-details", details(topics(8)), std::nullopt),
        channel_change("nine topics", "channel-details", details(topics(9)), lifecycle_refusal),
        channel_change("two equal topics", "channel-details", details({{"t", "news"}, {"t", "news"}}),
                       lifecycle_refusal),
        channel_change("one empty topic", "channel-details", details({{"t", ""}}), std::nullopt),
        channel_change("an empty topic beside another", "channel-details",
                       details({{"t", ""}, {"t", "news"}}), lifecycle_refusal),
        channel_change("a reserved topic", "channel-details", details({{"t", "workflow"}}),
                       lifecycle_refusal),
        channel_change("a reserved word with a digit", "channel-details", details({{"t", "dm1"}}),
                       std::nullopt),
        channel_change("a topic of letters, digits, colons, dots and hyphens", "channel-details",
                       details({{"t", "a1:b.c-d"}}), std::nullopt),
        channel_change("a topic with an upper-case letter", "channel-details", details({{"t", "News"}}),
                       lifecycle_refusal),
        channel_change("a topic of 65 bytes", "channel-details", details({{"t", std::string(65, 'a')}}),
                       lifecycle_refusal),
        channel_change("an upper-case group id", "channel-lifecycle",
                       event_json(9008, {{"h", "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA"}}), lifecycle_refusal),
        channel_change("a group id without hyphens", "channel-lifecycle",
                       event_json(9008, {{"h", "aaaaaaaaaaaa4aaa8aaaaaaaaaaaaaaa"}}), lifecycle_refusal),
        channel_change("a group id in braces", "channel-lifecycle",
                       event_json(9008, {{"h", "{" + uuid_of('a') + "}"}}), lifecycle_refusal),
        channel_change("an archive", "channel-lifecycle",
                       event_json(9002, {{"h", uuid_of('a')}, {"archived", "true"}}), std::nullopt),
        channel_change("a deletion with a second tag", "channel-lifecycle",
                       event_json(9008, {{"h", uuid_of('a')}, {"archived", "true"}}), lifecycle_refusal),
        channel_change("default membership", "channel-default-membership",
                       event_json(9002, {{"h", uuid_of('a')}, {"auto_join", "false"}}), std::nullopt),
        channel_change("member administration at 2^53 - 1", "member-administration",
                       event_json(9000, member, "", two_to_the_53 - 1), std::nullopt),
        channel_change("member administration at 2^53", "member-administration",
                       event_json(9000, member, "", two_to_the_53), lifecycle_refusal),
        channel_change("member administration with the role owner", "member-administration",
                       event_json(9000, {{"h", uuid_of('2')}, {"p", hex64('c')}, {"role", "owner"}}),
                       lifecycle_refusal),
        channel_change("a removal with a role", "member-administration", event_json(9001, member),
                       lifecycle_refusal),
        channel_change("administering oneself", "member-administration",
                       event_json(9001, {{"h", uuid_of('2')}, {"p", own_key}}),
                       "Invalid member administration command"),
        channel_change(
            "an identity archive", "identity-archive",
            event_json(9035, {{"-"}, {"p", hex64('c')}, {"auth", hex64('d'), std::string(128, 'e'), "x"}}),
            std::nullopt),
        channel_change(
            "an identity archive authorised by its own key", "identity-archive",
            event_json(9036, {{"-"}, {"p", hex64('c')}, {"auth", hex64('c'), std::string(128, 'e'), ""}}),
            lifecycle_refusal),
        channel_change(
            "an identity archive with an upper-case signature", "identity-archive",
            event_json(9035, {{"-"}, {"p", hex64('c')}, {"auth", hex64('d'), std::string(128, 'E'), ""}}),
            lifecycle_refusal),
        channel_change("an event that is not a template", "channel-lifecycle", json{{"kind", 9008}},
                       lifecycle_refusal),
        {"a community with a path", "relay_channel_sign",
         json{{"community", "https://zuvo.example/path"},
              {"route", "channel-lifecycle"},
              {"event", event_json(9008, {{"h", uuid_of('a')}})}},
         "Relay access requires an HTTPS origin without credentials or a path"},
    };
}

// Content is empty by default because a typing event with any text is refused. The tags go in
// exactly as given, since their order counts: the root marker must come before the reply marker.
json typing(Tags tags, std::string content = "") {
    return event_json(20002, std::move(tags), std::move(content));
}

// Builds a comment that is accepted as it stands: the root event first, then the repository
// address. The default text is not empty because an empty comment is refused, so a case that
// passes an empty string is testing exactly that.
json comment(const Tags& further_tags, std::string content = "thanks") {
    Tags tags = {{"e", hex64('e'), "", "root"}, {"a", "30617:" + hex64('c') + ":tools"}};
    // The fixed tags stay in front, so the cases vary only what follows them. Those that need a
    // different root or address tag build their event by hand.
    tags.insert(tags.end(), further_tags.begin(), further_tags.end());
    return event_json(1, tags, std::move(content));
}

// Unlike a comment, a task may have empty content, so the default leaves it empty and the cases
// concentrate on the tags.
json task(Tags tags, std::string content = "") {
    return event_json(1621, std::move(tags), std::move(content));
}

// Gives the two tags a task cannot do without, the repository address and the subject. They count
// towards the limit of 256 tags, so a case at the limit may add only 254 more.
Tags task_tags(const Tags& extra = {}) {
    Tags tags = {{"a", "30617:" + hex64('c') + ":tools"}, {"subject", "Fix it"}};
    tags.insert(tags.end(), extra.begin(), extra.end());
    return tags;
}

// Takes the kind as an argument because agent entries of kind 30175 and team entries of kind 30178
// follow different naming rules: an upper-case d is refused for the first and signed for the
// second. A space is refused for both.
json catalog(std::uint16_t kind, Tags tags, std::string content) {
    return event_json(kind, std::move(tags), std::move(content));
}

// A deletion of `messages` distinct message ids of the group "room_1", of the given kinds.
Tags message_deletion(std::size_t messages, const std::vector<std::string>& kinds) {
    // The ids must differ, since naming one message twice is refused by itself. The limit is on
    // messages and not on tags: 100 ids, one group and three kinds make 104 tags and are signed,
    // while 101 ids, one group and one kind make 103 and are refused.
    Tags tags = distinct_key_tags(messages, "e");
    tags.push_back({"h", "room_1"});
    // Kinds are added as given, repeats included. That lets one case pass four of them, 7, 9,
    // 40002 and 9 again, where three are still accepted; a single kind 8 is refused as well.
    for (const std::string& kind : kinds) {
        tags.push_back({"k", kind});
    }
    return tags;
}

// Lists the cases for the command without a route, grouped roughly by kind. The key of the saved
// identity separates deleting one's own catalog item or project, which is signed, from deleting
// another author's, which is refused with a text about authorship.
std::vector<SigningCase> interface_cases(const std::string& own_key) {
    const std::string root = hex64('e');
    const crypto::Tag group = {"h", "room_1"};
    // Ends with the colon so that a case can append an identifier of any length. The limit of 1024
    // bytes applies to that last part alone, not to the whole address.
    const std::string repository = "30617:" + hex64('c') + ":";
    const std::string agent_entry = R"({"display_name":"Helper"})";
    const std::string team_entry = R"({"members":[],"name":"Crew"})";
    // One root tag and 128 others, 129 tags in total. The limit for a status counts the further
    // tags only, so this list is the largest accepted one.
    Tags status_with_further = {{"e", root, "", "root"}};
    for (const crypto::Tag& tag : distinct_key_tags(128)) {
        status_with_further.push_back(tag);
    }
    // Copied after the loop has filled the list, so one more tag brings it to 129 further tags and
    // just past the limit.
    Tags status_with_129 = status_with_further;
    status_with_129.push_back({"p", hex64('f')});
    // The two tags every task has and 254 distinct ones make exactly 256, which is still signed.
    // The copy below adds one and must be refused.
    Tags task_256 = task_tags(distinct_key_tags(254));
    Tags task_257 = task_256;
    task_257.push_back({"p", hex64('f')});
    // The content is left as an open object on purpose, and the closing brace is handed over
    // separately to end it. Newline and space are the two fill characters because both are white
    // space in JSON, so the entry stays a valid object at any length.
    const json large_agent_entry = zuvo::testing::with_canonical_size(
        catalog(30175, {{"d", "helper"}}, R"({"display_name":"x")"), 100'000, '\n', ' ', "}");
    // Asks for the same size as the agent entry above but expects the opposite answer, the text
    // about size. The two differ in kind and in the characters that fill the content, so neither
    // case can stand in for the other.
    const json large_comment = zuvo::testing::with_canonical_size(comment({}, ""), 100'000, '\x01', 'a');
    // Texts depend on the kind, so each group ends in its own refusal. A client id is measured in
    // UTF-16 units: 124 letters and two emoji of two units each make 128 and pass, one more letter
    // makes 129. Typing and comment tags need an empty relay hint, whereas a project may give one
    // with its repository. Kinds 0, 9000 and 45010 are signed with arbitrary tags, while 4 and
    // 30078 are refused as unsupported.
    return {
        interface_event("kind 4", event_json(4, Tags{}), unsupported),
        interface_event("kind 30078", event_json(30078, {{"d", "x"}}), unsupported),
        interface_event("kind 0 with anything",
                        event_json(0, {{"x"}, {"y", "1", "2"}}, zuvo::testing::awkward_text()), std::nullopt),
        interface_event("kind 9000 with anything", event_json(9000, {{"z"}}, "content"), std::nullopt),
        interface_event("kind 45010 with anything", event_json(45010, {{"a", "b"}}, std::string(1000, 'x')),
                        std::nullopt),
        interface_event("typing in a group", typing({group}), std::nullopt),
        interface_event("typing a reply", typing({group, {"e", root, "", "reply"}}), std::nullopt),
        interface_event("typing in a thread",
                        typing({group, {"e", root, "", "root"}, {"e", root, "", "reply"}}), std::nullopt),
        interface_event("typing with the markers swapped",
                        typing({group, {"e", root, "", "reply"}, {"e", root, "", "root"}}),
                        "Invalid typing indicator"),
        interface_event("typing with a relay hint", typing({group, {"e", root, "wss://x", "reply"}}),
                        "Invalid typing indicator"),
        interface_event("typing with content", typing({group}, "..."), "Invalid typing indicator"),
        interface_event("presence Online", event_json(20003, distinct_key_tags(1), "Online"),
                        "Invalid agent presence"),
        interface_event("presence without tags", event_json(20003, Tags{}, "online"),
                        "Invalid agent presence"),
        interface_event("presence of 256 agents", event_json(20003, distinct_key_tags(256), "offline"),
                        std::nullopt),
        interface_event("presence of 257 agents", event_json(20003, distinct_key_tags(257), "online"),
                        "Invalid agent presence"),
        interface_event("authentication",
                        event_json(22242, {{"relay", "wss://zuvo.example"}, {"challenge", "c"}}),
                        std::nullopt),
        interface_event(
            "authentication with a final slash, challenge first",
            event_json(22242, {{"challenge", std::string(4096, 'c')}, {"relay", "wss://zuvo.example/"}}),
            std::nullopt),
        interface_event("authentication for another host",
                        event_json(22242, {{"relay", "wss://other.example"}, {"challenge", "c"}}),
                        "Relay authentication does not match this zuvo"),
        interface_event("authentication for another port",
                        event_json(22242, {{"relay", "wss://zuvo.example:444"}, {"challenge", "c"}}),
                        "Relay authentication does not match this zuvo"),
        interface_event(
            "a challenge of 4097 bytes",
            event_json(22242, {{"relay", "wss://zuvo.example"}, {"challenge", std::string(4097, 'c')}}),
            "Relay authentication does not match this zuvo"),
        interface_event("a channel creation without channel_type",
                        event_json(9007, {{"h", uuid_of('3')}, {"name", "x"}, {"visibility", "open"}}),
                        "Agent enrollment or channel operation unavailable or invalid"),
        interface_event("a leave request", event_json(28936, {{"-"}}), std::nullopt),
        interface_event("a leave request with content", event_json(28936, {{"-"}}, "bye"),
                        "A leave request carries no content or other tags"),
        interface_event("a member change", event_json(9031, {{"p", hex64('c')}}), std::nullopt),
        interface_event("a member change with a role",
                        event_json(9031, {{"p", hex64('c')}, {"role", "admin"}}), "Invalid member change"),
        interface_event("a message deletion",
                        event_json(5, {{"e", root}, {"h", "room_1"}, {"k", "9"}, {"client-id", "x"}}),
                        std::nullopt),
        interface_event("a deletion of one's own catalog item",
                        event_json(5, {{"a", "30177:" + own_key + ":" + hex64('9')}, {"k", "30177"}}),
                        std::nullopt),
        interface_event("a deletion of another author's catalog item",
                        event_json(5, {{"a", "30177:" + hex64('c') + ":" + hex64('9')}, {"k", "30177"}}),
                        "Only the author can delete this event"),
        interface_event("a deletion of one's own project",
                        event_json(5, {{"a", "30621:" + own_key + ":plans"}, {"k", "30621"}}), std::nullopt),
        interface_event("a deletion of 100 messages",
                        event_json(5, message_deletion(100, {"7", "9", "40002"})), std::nullopt),
        interface_event("a deletion of 101 messages", event_json(5, message_deletion(101, {"9"})),
                        "Malformed workflow command"),
        interface_event("a deletion of four kinds",
                        event_json(5, message_deletion(1, {"7", "9", "40002", "9"})),
                        "Malformed workflow command"),
        interface_event("a deletion of kind 8", event_json(5, message_deletion(1, {"8"})),
                        "Malformed workflow command"),
        interface_event("a deletion of one message twice",
                        event_json(5, {{"e", root}, {"e", root}, {"h", "r"}, {"k", "9"}}),
                        "Malformed workflow command"),
        interface_event("a catalog item deletion with another k",
                        event_json(5, {{"a", "30177:" + own_key + ":" + hex64('9')}, {"k", "30178"}}),
                        "Malformed workflow command"),
        interface_event("a team entry named with a control character",
                        catalog(30178, {{"d", "crew\u0085"}}, team_entry), "Malformed catalog publication"),
        interface_event(
            "a client id of 128 units",
            catalog(30175, {{"d", "helper"}, {"client-id", std::string(124, 'c') + "\U0001F600\U0001F600"}},
                    agent_entry),
            std::nullopt),
        interface_event(
            "a client id of 129 units",
            catalog(30175, {{"d", "helper"}, {"client-id", std::string(125, 'c') + "\U0001F600\U0001F600"}},
                    agent_entry),
            "Malformed catalog publication"),
        interface_event(
            "a deletion of messages and an address",
            event_json(5, {{"e", root}, {"h", "room_1"}, {"k", "9"}, {"a", "30177:" + own_key + ":x"}}),
            "Malformed workflow command"),
        interface_event("a catalog entry with two d tags",
                        catalog(30175, {{"d", "a"}, {"d", "b"}}, agent_entry),
                        "Malformed catalog publication"),
        interface_event("a catalog entry shared false",
                        catalog(30175, {{"d", "a"}, {"shared", "false"}}, agent_entry),
                        "Malformed catalog publication"),
        interface_event("a catalog entry that is not an object", catalog(30175, {{"d", "a"}}, "[]"),
                        "Malformed catalog publication"),
        interface_event("a catalog entry with env_vars",
                        catalog(30175, {{"d", "a"}}, R"({"display_name":"x","env_vars":{}})"),
                        "Malformed catalog publication"),
        interface_event("an agent entry named with a space", catalog(30175, {{"d", "a b"}}, agent_entry),
                        "Malformed catalog publication"),
        interface_event("a team entry named with a space", catalog(30178, {{"d", "a b"}}, team_entry),
                        "Malformed catalog publication"),
        interface_event("an agent entry named in upper case", catalog(30175, {{"d", "Helper"}}, agent_entry),
                        "Malformed catalog publication"),
        interface_event("a team entry named in upper case",
                        catalog(30178, {{"d", "Crew"}, {"shared", "true"}}, team_entry), std::nullopt),
        interface_event("a team entry at 2^53", event_json(30178, {{"d", "crew"}}, team_entry, two_to_the_53),
                        "Malformed catalog publication"),
        interface_event("an agent entry of 100,000 bytes", large_agent_entry, std::nullopt),
        interface_event("a comment of 100,000 bytes", large_comment, too_large),
        interface_event("a canvas save",
                        event_json(40100, {{"h", uuid_of('4')}, {"expected-revision", "none"}}, "{}"),
                        std::nullopt),
        interface_event("a canvas save with two h tags",
                        event_json(40100, {{"h", uuid_of('4')}, {"h", uuid_of('5')}}),
                        "Malformed Canvas save"),
        interface_event("a canvas save expecting None",
                        event_json(40100, {{"h", uuid_of('4')}, {"expected-revision", "None"}}),
                        "Malformed Canvas save"),
        interface_event("a canvas save of 24,577 bytes",
                        event_json(40100, {{"h", uuid_of('4')}}, std::string(24'577, 'c')),
                        "Malformed Canvas save"),
        interface_event("a workflow command without tags", event_json(46020, Tags{}),
                        "Malformed workflow command"),
        interface_event("a task", task(task_tags({{"t", "bug"}, {"p", hex64('d')}})), std::nullopt),
        interface_event("a task with two subjects", task(task_tags({{"subject", "Again"}})), project_refusal),
        interface_event("a task without a repository", task({{"subject", "Fix it"}}), project_refusal),
        interface_event("a task with nine topics", task(task_tags(topics(9))), project_refusal),
        interface_event("a task with eight topics", task(task_tags(topics(8))), std::nullopt),
        interface_event("a task topic of 65 bytes", task(task_tags({{"t", std::string(65, 't')}})),
                        project_refusal),
        interface_event("a task naming an upper-case key", task(task_tags({{"p", hex64('D')}})),
                        project_refusal),
        interface_event("a task of 256 tags", task(task_256), std::nullopt),
        interface_event("a task of 257 tags", task(task_257), project_refusal),
        interface_event("a task on a project address",
                        task({{"a", "30621:" + hex64('c') + ":tools"}, {"subject", "Fix it"}}),
                        project_refusal),
        interface_event("a task on an identifier of 1024 bytes",
                        task({{"a", repository + std::string(1024, 'i')}, {"subject", "Fix it"}}),
                        std::nullopt),
        interface_event("a task on an identifier of 1025 bytes",
                        task({{"a", repository + std::string(1025, 'i')}, {"subject", "Fix it"}}),
                        project_refusal),
        interface_event("a comment",
                        comment({{"t", "assignment"}, {"prior", hex64('d')}}, zuvo::testing::awkward_text()),
                        std::nullopt),
        interface_event("an empty comment", comment({}, ""), project_refusal),
        interface_event("a comment of 32,769 bytes", comment({}, std::string(32'769, 'c')), project_refusal),
        interface_event("a comment assigned", comment({{"t", "assigned"}}), project_refusal),
        interface_event("a comment with a relay hint",
                        event_json(1, {{"e", root, "wss://x", "root"}, {"a", repository + "tools"}}, "x"),
                        project_refusal),
        interface_event("a comment replying",
                        event_json(1, {{"e", root, "", "reply"}, {"a", repository + "tools"}}, "x"),
                        project_refusal),
        interface_event("a status with a topic", event_json(1630, {{"e", root, "", "root"}, {"t", "x"}}),
                        project_refusal),
        interface_event("a status with 128 further tags", event_json(1631, status_with_further),
                        std::nullopt),
        interface_event("a status with 129 further tags", event_json(1632, status_with_129), project_refusal),
        interface_event("a repository without a channel",
                        event_json(30617, {{"d", "tools"}, {"name", "Tools"}}), project_refusal),
        interface_event(
            "a repository with an empty description",
            event_json(30617,
                       {{"d", "tools"}, {"name", "Tools"}, {"zuvo-channel", "c"}, {"description", ""}}),
            project_refusal),
        interface_event("a repository with two descriptions",
                        event_json(30617, {{"d", "tools"},
                                           {"name", "Tools"},
                                           {"zuvo-channel", "c"},
                                           {"description", "a"},
                                           {"description", "b"}}),
                        project_refusal),
        interface_event("a repository",
                        event_json(30617, {{"d", "tools"}, {"name", "Tools"}, {"zuvo-channel", "c"}}),
                        std::nullopt),
        interface_event(
            "a project with a relay hint",
            event_json(30621, {{"d", "plans"}, {"name", "Plans"}, {"a", repository + "tools", "wss://x"}}),
            std::nullopt),
        interface_event("a project with a d of 1025 bytes",
                        event_json(30621, {{"d", std::string(1025, 'd')}, {"name", "Plans"}}),
                        project_refusal),
        interface_event("a project with a three-string name",
                        event_json(30621, {{"d", "plans"}, {"name", "Plans", "x"}}), project_refusal),
        interface_event(
            "a project with 65 repositories",
            [&] {
                // The function is called on the spot, so the list can be built in the middle of
                // the table and the captured reference is still valid. Its d and name are the
                // accepted ones from the other project cases.
                Tags tags = {{"d", "plans"}, {"name", "Plans"}};
                for (int index = 0; index < 65; ++index) {
                    // The index gives every repository its own identifier, from 0 to 64, so the
                    // refusal cannot come from a repeated address.
                    tags.push_back({"a", repository + std::to_string(index)});
                }
                return event_json(30621, tags);
            }(),
            project_refusal),
        interface_event("a project without tags", event_json(30621, Tags{}), project_refusal),
        interface_event("a one-string tag in a task", task(task_tags({{"t"}})), project_refusal),
        {"a template with an unknown key", "relay_sign",
         json{{"community", community},
              {"event",
               [] {
                   // Kind 9 with no tags, to which one key is added that a template does not know.
                   // The refusal comes from reading the arguments, so its text lists the four
                   // accepted fields instead of naming a rule about events.
                   json event = event_json(9, Tags{});
                   event["id"] = "x";
                   return event;
               }()}},
         "invalid args `event` for command `relay_sign`: unknown field `id`, expected one of `created_at`, "
         "`kind`, "
         "`tags`, `content`"},
        {"a community that is not an origin", "relay_sign",
         json{{"community", "http://zuvo.example"}, {"event", event_json(9, Tags{})}},
         "Relay access requires an HTTPS origin without credentials or a path"},
    };
}

// Adds a temporary folder to the identity test base. GoogleTest makes a new fixture object for
// each test, so a further test would start with a folder of its own.
class EventSigningOverIpc : public zuvo::testing::IdentityEntryTest {
protected:
    // Held as a member so that it lives through the whole test body, including the program run
    // that is given its path.
    zuvo::testing::TemporaryFolder m_home;
};

// Stores an identity, sends all cases to the program in one go, compares each answer, and finally
// hands the signed events to nostr-tools. One run serves all cases, so a case must not depend on
// what an earlier one left behind.
TEST_F(EventSigningOverIpc, EveryRuleAnswersItsTextAndEverySignedEventVerifies) {
    // Has to happen before the program is asked anything, because signing needs the saved
    // identity. The test stops here if storing fails, since no event could then be signed as
    // expected.
    ASSERT_TRUE(zuvo::testing::secret_tool_store(identity::identity_credential_service(), "human",
                                                 zuvo::testing::IdentityFixture::nsec_of(5)));
    // Must be derived from the same number as the stored secret. With another number the cases
    // about one's own items would name a stranger, and the pubkey check on every signed event
    // would fail.
    const std::string own_key = zuvo::testing::IdentityFixture::public_key_of(5);
    std::vector<SigningCase> cases = channel_cases(own_key);
    // The returned list lives until the loop ends, so its entries can be moved out instead of
    // copied; some of them hold very large events.
    for (SigningCase& entry : interface_cases(own_key)) {
        cases.push_back(std::move(entry));
    }
    std::vector<std::string> lines;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        // Callback numbers start at 1 and are the only link between a case and its answer, so case
        // 0 is looked up as 1. Dumping without indentation keeps each command on one line, because
        // line breaks inside the content are escaped.
        lines.push_back(
            json{{"cmd", cases[index].command}, {"callback", index + 1}, {"payload", cases[index].payload}}
                .dump());
    }
    const auto answers = zuvo::testing::zuvo_ipc_answers(m_home.path(), lines);
    // Without answers there is nothing to look up, and the loop below dereferences this value for
    // every case.
    ASSERT_TRUE(answers);
    std::vector<std::string> signed_events;
    for (std::size_t index = 0; index < cases.size(); ++index) {
        const SigningCase& entry = cases[index];
        SCOPED_TRACE(entry.label);
        // Fails with the label of the case if it got no answer; the lookup on the next line would
        // otherwise throw and end the test without naming a cause.
        ASSERT_TRUE(answers->contains(index + 1));
        const json& answer = answers->at(index + 1);
        if (entry.refusal) {
            // If the program signed an event it should have refused, there is no err key. The null
            // default then makes the comparison fail and print the answer, cut to 300 characters
            // because an event can be very long.
            EXPECT_EQ(answer.value("err", json()), *entry.refusal) << answer.dump().substr(0, 300);
            // A refused case has no signed event, so the checks below do not apply to it.
            continue;
        }
        // Stops the whole test on an unexpected refusal, since the next line reads ok through a
        // const reference and must not do so when the key is absent.
        ASSERT_TRUE(answer.contains("ok")) << answer.dump().substr(0, 300);
        const json& signed_event = answer["ok"];
        // One accepted case sends a different pubkey along, so this shows that the key comes from
        // the saved identity and not from the caller.
        EXPECT_EQ(signed_event["pubkey"], own_key);
        const json& sent = entry.payload["event"];
        // A Nostr event has seven fields: id, pubkey, created_at, kind, tags, content and sig. An
        // extra key carried over from the request would raise the count to eight.
        EXPECT_EQ(signed_event.size(), 7u);
        // What was sent must come back unchanged, awkward characters and tag order included. The
        // id and signature are left out here because they are computed by the program; the judge
        // checks them afterwards.
        EXPECT_EQ(signed_event["kind"], sent["kind"]);
        EXPECT_EQ(signed_event["created_at"], sent["created_at"]);
        EXPECT_EQ(signed_event["tags"], sent["tags"]);
        EXPECT_EQ(signed_event["content"], sent["content"]);
        // Each entry is the word check directly followed by the event, with nothing in between.
        // Collecting them lets the judge be called once for all events instead of once per case.
        signed_events.push_back("check" + signed_event.dump());
    }
    // Runs after the loop, so it is reached only when no case stopped the test early. A verdict
    // other than ok is printed as it came, without the label of its case, because the trace ended
    // with the loop.
    for (const std::string& verdict : zuvo::testing::run_node_judge("events.mjs", signed_events)) {
        EXPECT_EQ(verdict, "ok");
    }
}

}  // namespace
}  // namespace zuvo::app::relay::channels
