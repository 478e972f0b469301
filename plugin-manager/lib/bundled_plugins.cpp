/*
 * Holds the manifests of the built-in pages as JSON text and answers questions about their ids:
 * whether an id is reserved and whether its page is on. The texts are built once and kept, while
 * the parsed manifests are made anew from them on each request. The id lookups walk those parsed
 * manifests, so the JSON is the one place where a built-in page is declared. Whether a page is on
 * is settled in steps: Channels first, then the override map, then the default.
 */
#include "plugin-manager/lib/bundled_plugins.hpp"

#include <array>
#include <cstdio>
#include <cstdlib>

#include "plugin-manager/lib/bundled_hosts.hpp"
#include "plugin-manager/records/plugin_documents.hpp"

namespace zuvo::plugin_manager {
namespace {

// Lists just the exceptions: a bundled id that is absent here starts enabled. An entry must match
// the manifest id exactly, since a misspelt one would match nothing and leave its page on.
constexpr std::array<std::string_view, 5> off_by_default = {"zuvo.todos", "zuvo.usage", "zuvo.goose",
                                                            "zuvo.pi", "zuvo.relay-notes"};

// The json delimiter on the raw strings is needed because a text may itself contain a parenthesis
// followed by a quote, as the jq argument of zuvo.github does in "end)"; a plain raw string would
// stop there. Backslashes reach the JSON parser untouched, so they are escaped once for JSON and
// not again for C++: four in the text become two in the parsed argument.
std::vector<std::string> make_manifest_texts() {
    // Ids and display names can disagree: zuvo.moderation is shown as "Membership", while
    // zuvo.relay-staff is shown as "Moderation". Code must therefore go by id. Where a host
    // constant is spliced in, it is wrapped in std::string because a string_view cannot be joined
    // to a literal with +. The surrounding literals supply the JSON quotes, so the constant must
    // hold the bare host or origin. The GitHub host goes in twice, once for the command and once
    // for the process.
    return {
        std::string(
            R"json({"id":"zuvo.huddles","name":"Huddles","apiVersion":1,"description":"Start audio conversations with people in your channels.","discovery":{"category":"communication","tags":["messaging"]}})json"),
        std::string(
            R"json({"id":"zuvo.pairing","name":"Pair mobile","apiVersion":1,"description":"Pair a mobile device with your Zuvo account and zuvo.","discovery":{"category":"people-and-communities","tags":["people"]}})json"),
        std::string(
            R"json({"id":"zuvo.todos","name":"Todos","apiVersion":1,"description":"Track channel tasks and assignees from Canvas.","discovery":{"category":"productivity","tags":["tasks"]}})json"),
        std::string(
            R"json({"id":"zuvo.diffs","name":"Diff viewer","apiVersion":1,"description":"Render code changes as structured diffs in conversations.","discovery":{"category":"developer-tools-and-integrations","tags":["code"]}})json"),
        std::string(
            R"json({"id":"zuvo.mermaid","name":"Mermaid diagrams","apiVersion":1,"description":"Draw Mermaid code blocks in conversations as diagrams.","discovery":{"category":"communication"}})json"),
        std::string(
            R"json({"id":"zuvo.identity-naming","name":"Identity Naming","apiVersion":1,"description":"Resolve human-first display names throughout Zuvo.","discovery":{"category":"people-and-communities","tags":["people"]}})json"),
        std::string(
            R"json({"id":"zuvo.agent-activity","name":"Agent Activity","apiVersion":1,"description":"Show live and recent agent work alongside conversations.","discovery":{"category":"agent-tools","tags":["Essentials","coding-agents"]}})json"),
        std::string(
            R"json({"id":"zuvo.terminal","name":"Terminal","apiVersion":1,"description":"Open a native terminal for the current channel.","discovery":{"category":"developer-tools-and-integrations","tags":["code"]}})json"),
        std::string(
            R"json({"id":"zuvo.profiles","name":"Profiles","apiVersion":1,"description":"View member and agent profiles and recent activity.","discovery":{"category":"people-and-communities","tags":["Core","Essentials","people"]}})json"),
        std::string(
            R"json({"id":"zuvo.links","name":"Links","apiVersion":1,"description":"Render Zuvo entities and web links with resolved labels.","discovery":{"category":"communication","tags":["Essentials","messaging"]}})json"),
        std::string(
            R"json({"id":"zuvo.voice-notes","name":"Voice Notes","apiVersion":1,"description":"Record voice notes and play them in conversations.","discovery":{"category":"communication","tags":["messaging"]}})json"),
        std::string(
            R"json({"id":"zuvo.channels","name":"Channels","apiVersion":1,"description":"Navigate channels and hold conversations in Zuvo.","discovery":{"category":"communication","tags":["Core","Essentials","messaging"]}})json"),
        R"json({"id":"zuvo.github","name":"GitHub","apiVersion":1,"description":"View GitHub repositories, issues, and commits, and merge pull requests.","discovery":{"category":"developer-tools-and-integrations","tags":["code"]},"host":{"commands":[{"id":"pull","program":"gh","args":["api","graphql","--hostname",")json" +
            std::string(github_host_name) +
            R"json(","--input","-","--jq","walk(if type == \"object\" and (.body | type) == \"string\" then .body |= .[:1001] else . end)"],"maxInputBytes":4096,"maxOutputBytes":1048576}],"networkOrigins":[],"processes":[{"id":"graphql","program":"gh","args":["api","graphql","--hostname",")json" +
            std::string(github_host_name) + R"json(","--input","-"]}]}})json",
        std::string(
            R"json({"id":"zuvo.inbox","name":"Inbox","apiVersion":1,"description":"Review conversation activity that needs your attention.","discovery":{"category":"communication","tags":["Essentials","tasks"]}})json"),
        std::string(
            R"json({"id":"zuvo.reminders","name":"Reminders","apiVersion":1,"description":"Set message reminders and review what is due.","discovery":{"category":"productivity","tags":["tasks"]}})json"),
        std::string(
            R"json({"id":"zuvo.projects","name":"Projects","apiVersion":1,"description":"Give work its own channel, repository and task list.","discovery":{"category":"productivity","tags":["tasks","code"]}})json"),
        std::string(
            R"json({"id":"zuvo.usage","name":"Usage","apiVersion":1,"description":"Token usage and estimated costs from local agent sessions.","discovery":{"category":"agent-tools"}})json"),
        std::string(
            R"json({"id":"zuvo.repos","name":"Repositories","apiVersion":1,"description":"Browse repositories and share issues or pull requests.","discovery":{"category":"productivity","tags":["code","tasks"]}})json"),
        std::string(
            R"json({"id":"zuvo.agents","name":"Agents","apiVersion":1,"description":"Create, configure, and manage agents.","discovery":{"category":"agents","tags":["Core","Essentials","coding-agents"]},"host":{"commands":[],"networkOrigins":[],"processes":[{"id":"attention-command","program":"bash","args":["-c","exec \"$@\"","attention"]}],"mcp":true,"files":true}})json"),
        R"json({"id":"zuvo.claude-code","name":"Claude","apiVersion":1,"description":"Run local Claude coding agents in Zuvo.","discovery":{"category":"agents","tags":["Essentials","code","coding-agents"]},"host":{"commands":[],"networkOrigins":[")json" +
            std::string(claude_download_origin) +
            R"json("],"processes":[{"id":"claude-sh","program":"bash","args":["-c"]},{"id":"platform","program":"uname","args":["-sm"]},{"id":"read","program":"base64","args":["-i"]},{"id":"workspace","program":"pwd","args":[]},{"id":"starts","program":"grep","args":["-rHEo","-m1","--include=*.jsonl","-e","Session scope: [a-z ]+","-e","Channel: ([^\\\\]|\\\\[^n])*","-e","Thread root: [0-9a-f]{64}","-e","Agent: [0-9a-f]{64}(@[A-Za-z0-9._~%-]+)?"]},{"id":"list","program":"find","args":[".","-type","f","-name","*.jsonl"]}],"files":true}})json",
        R"json({"id":"zuvo.codex","name":"Codex","apiVersion":1,"description":"Run local Codex coding agents in Zuvo.","discovery":{"category":"agents","tags":["Essentials","code","coding-agents"]},"host":{"commands":[],"networkOrigins":[")json" + std::string(openai_release_origin) +
            R"json("],"processes":[{"id":"workspace","program":"pwd","args":[]},{"id":"codex-sh","program":"bash","args":["-c"]},{"id":"platform","program":"uname","args":["-sm"]},{"id":"read","program":"base64","args":["-i"]}],"mcp":true,"files":true}})json",
        std::string(
            R"json({"id":"zuvo.goose","name":"Goose","apiVersion":1,"description":"Run local Goose agents in Zuvo.","discovery":{"category":"agents","tags":["Essentials","code","coding-agents"]},"host":{"commands":[],"networkOrigins":[],"processes":[{"id":"goose","program":"goose-acp","args":[],"bundled":true}],"mcp":true,"files":true}})json"),
        std::string(
            R"json({"id":"zuvo.pi","name":"Pi","apiVersion":1,"description":"Run local Pi agents in Zuvo.","discovery":{"category":"agents","tags":["code","coding-agents"]},"host":{"commands":[],"networkOrigins":[],"processes":[{"id":"pi-sh","program":"bash","args":["-c"]},{"id":"node","program":"node","args":["--input-type=module","-e"]}],"files":true}})json"),
        std::string(
            R"json({"id":"zuvo.workflows","name":"Workflows","apiVersion":1,"description":"Create and manage zuvo workflows.","discovery":{"category":"productivity","tags":["tasks"]}})json"),
        std::string(
            R"json({"id":"zuvo.feedback","name":"Feedback","apiVersion":1,"description":"Send feedback about Zuvo.","discovery":{"category":"people-and-communities"}})json"),
        std::string(
            R"json({"id":"zuvo.moderation","name":"Membership","apiVersion":1,"description":"Invite people and manage their access and roles.","discovery":{"category":"people-and-communities","tags":["people"]}})json"),
        std::string(
            R"json({"id":"zuvo.relay-staff","name":"Moderation","apiVersion":1,"description":"Review reports and feedback, investigate issues, and take action.","discovery":{"category":"people-and-communities"}})json"),
        std::string(
            R"json({"id":"zuvo.relay-notes","name":"Notes reader","apiVersion":1,"description":"Browse shared notes from your agents and zuvo, filter by author, and read Markdown in tabs. Read-only.","discovery":{"category":"agent-tools","tags":["coding-agents"]}})json"),
    };
}

}  // namespace

// These two ids have no manifest text, so a search through the manifests would miss them. That is
// why is_reserved_plugin_id asks here separately.
bool is_conversation_feature(std::string_view id) {
    return id == "zuvo.mentions" || id == "zuvo.emoji";
}

const std::vector<std::string>& bundled_manifest_texts() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. The language makes this first initialization happen once even when several threads
    // arrive together.
    static const std::vector<std::string> texts = make_manifest_texts();
    return texts;
}

// The caller gets its own vector and may change it without affecting later calls. The price is
// that each call parses all the texts again, which also holds for the id lookups below that go
// through it.
std::vector<records::Manifest> bundled_manifests() {
    std::vector<records::Manifest> manifests;
    manifests.reserve(bundled_manifest_texts().size());
    for (const auto& text : bundled_manifest_texts()) {
        auto manifest = records::parse_plugin_manifest(text);
        if (!manifest) {
            // Forty characters are enough to identify the text, because the id comes first. For
            // the first entry this prints {"id":"zuvo.huddles","name":"Huddles","a and then the
            // parser's error.
            std::fprintf(stderr, "built-in plugin manifest does not parse: %s: %s\n",
                         text.substr(0, 40).c_str(), manifest.error().c_str());
            // Stopping here keeps the list complete. If a bad entry were skipped instead, its id
            // would no longer count as reserved and its page would silently disappear.
            std::abort();
        }
        manifests.push_back(std::move(*manifest));
    }
    return manifests;
}

// Being reserved does not depend on being enabled. "zuvo.emoji" is reserved by the first check,
// without any parsing; "zuvo.pi" is reserved through its manifest although it is off by default;
// "demo.hello" matches neither and is free.
bool is_reserved_plugin_id(std::string_view id) {
    if (is_conversation_feature(id)) {
        return true;
    }
    for (const auto& manifest : bundled_manifests()) {
        if (manifest.id == id) {
            return true;
        }
    }
    return false;
}

// An id must have a manifest and be missing from the off list. "zuvo.inbox" passes both and gives
// true, while "zuvo.goose" is stopped by the list before any manifest is parsed.
bool bundled_enabled_by_default(std::string_view id) {
    for (const auto off : off_by_default) {
        if (off == id) {
            return false;
        }
    }
    for (const auto& manifest : bundled_manifests()) {
        if (manifest.id == id) {
            return true;
        }
    }
    // Reached by ids without a manifest, which includes the conversation features: "zuvo.mentions"
    // is reserved yet gives false here.
    return false;
}

// An override of false for "zuvo.channels" is ignored, an override of true for "zuvo.goose" turns
// it on, and with an empty map "zuvo.goose" stays off.
bool bundled_plugin_enabled(std::string_view id, const std::map<std::string, bool>& overrides) {
    // Must come before the override lookup, or a stored false could switch Channels off.
    if (id == channels_plugin_id) {
        return true;
    }
    // A lookup with find tells a stored false apart from no entry, which operator[] could not do,
    // and it works on a const map. The id is copied into a std::string because this map's default
    // ordering does not accept a string_view as key. The stored value is returned without asking
    // whether the id is bundled.
    if (const auto found = overrides.find(std::string(id)); found != overrides.end()) {
        return found->second;
    }
    return bundled_enabled_by_default(id);
}

}  // namespace zuvo::plugin_manager
