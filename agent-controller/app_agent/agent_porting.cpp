/*
 * Collects agents and teams saved by three sources, the app's own registry and the installed and
 * development folders of an older install, and fetches the key of a chosen one.
 * legacy_agent_import turns one source's JSON into common entries, and list_portable_agents merges
 * the sources into a list whose key references are cleared. The key functions read the source
 * again and resolve the reference, which is a credential id for the registry and the secret text
 * itself for the older installs. A missing file counts as an empty source, while an unreadable one
 * gives a warning or an error.
 */
#include "agent-controller/app_agent/agent_porting.hpp"

#include <algorithm>
#include <array>
#include <set>

#include <nlohmann/json.hpp>

#include "agent-controller/config/zuvo_origin.hpp"
#include "agent-controller/records/agent_registry.hpp"
#include "agent-controller/records/agent_storage.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"
#include "platform/no_follow.hpp"

namespace zuvo::agent_controller::app_agent {

namespace {

constexpr std::size_t team_id_limit = 256;
constexpr std::size_t team_instructions_limit = 131'072;
// Counted in UTF-16 units, unlike the two limits above, which count bytes.
constexpr std::size_t team_name_utf16_limit = 120;
// Applies to the base64 text, so the decoded image has at most 6,291,456 bytes, three for each
// four characters.
constexpr std::size_t avatar_payload_limit = 8'388'608;
constexpr std::string_view nsec_member = "private_key_nsec";

// Wipes the older install's nsec texts of the tree whatever path the reading leaves by.
class OlderInstallSecretsWipe {
public:
    explicit OlderInstallSecretsWipe(nlohmann::json& tree) : m_tree(tree) {}
    OlderInstallSecretsWipe(const OlderInstallSecretsWipe&) = delete;
    OlderInstallSecretsWipe& operator=(const OlderInstallSecretsWipe&) = delete;
    ~OlderInstallSecretsWipe() { wipe_older_install_secrets(m_tree); }

private:
    // A reference, so the tree must outlive this object.
    nlohmann::json& m_tree;
};

// Looking into something that is not an object gives null instead of an exception, so callers can
// chain lookups. A member holding JSON null is still found; the pointer stays valid while the tree
// is unchanged.
const nlohmann::json* member_of(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return nullptr;
    }
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A member of another type counts as absent, so one odd value does not make the reading throw.
std::optional<std::string> string_of(const nlohmann::json& object, std::string_view key) {
    const auto* value = member_of(object, key);
    if (value == nullptr || !value->is_string()) {
        return std::nullopt;
    }
    return value->get<std::string>();
}

// A trimmed text, or nothing when the member is no string or only white space.
std::optional<std::string> trimmed_text(const std::optional<std::string>& text) {
    if (!text) {
        return std::nullopt;
    }
    const auto trimmed = text::trim_unicode_white_space(*text);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    return std::string(trimmed);
}

// The last component of a path written with either separator, when it is valid UTF-8.
std::optional<std::string> last_component(std::string_view path) {
    // Trailing separators are dropped first, so "teams/alpha/" gives "alpha", while "/" leaves
    // nothing and gives no value.
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) {
        path.remove_suffix(1);
    }
    const auto separator = path.find_last_of("/\\");
    const auto component = separator == std::string_view::npos ? path : path.substr(separator + 1);
    if (component.empty() || !text::is_valid_utf8(component)) {
        return std::nullopt;
    }
    return std::string(component);
}

// The longest run of whole characters whose UTF-16 length is at most the limit.
std::string cut_to_utf16(std::string_view text, std::size_t limit) {
    std::size_t units = 0;
    std::size_t end = 0;
    while (end < text.size()) {
        const auto length = text::utf8_sequence_length(text.data() + end, text.data() + text.size());
        // A sequence of four bytes takes two UTF-16 units. With a limit of 120, a text of 119
        // letters and then an emoji stops after the letters, since 119 + 2 is 121.
        const std::size_t width = length == 4 ? 2 : 1;
        // A length of zero marks bytes that form no character. Stopping there also keeps the loop
        // from standing still.
        if (length == 0 || units + width > limit) {
            break;
        }
        units += width;
        end += length;
    }
    return std::string(text.substr(0, end));
}

// With the identifier "app", the development source is
// "app.no-legacy-dev/agents/managed-agents.json" under the roaming folder, and the installed one
// differs by its suffix.
std::filesystem::path source_file(const PortableLocations& locations, PortSource source) {
    if (source == PortSource::Harness) {
        return locations.registry_file;
    }
    const auto suffix = source == PortSource::Installed ? ".no-legacy" : ".no-legacy-dev";
    return locations.roaming_folder / (locations.application_identifier + suffix) / "agents" /
           "managed-agents.json";
}

// True when the path is known to be absent. If its kind cannot be told, the answer is false, so
// the caller goes on to read it and reports the failure instead of showing an empty source.
bool known_missing(const std::filesystem::path& path) {
    const auto kind = platform::path_kind_no_follow(path);
    return kind && *kind == platform::PathKind::Missing;
}

std::string read_warning(const std::filesystem::path& path) {
    return "Could not read " + path.string();
}

// A team while agents are still being matched to it. The directory key serves that matching and is
// dropped when the import is put together.
struct PendingTeam {
    std::string directory_key;
    PortableTeamEntry team;
};

// Reads the whole file or refuses it: one malformed team gives the warning for the file, not a
// shorter list. Teams come back without members, which read_agent_item adds.
std::expected<std::vector<PendingTeam>, std::string> read_teams(const std::filesystem::path& path) {
    if (known_missing(path)) {
        return std::vector<PendingTeam>{};
    }
    const auto refused = [&] { return std::unexpected(read_warning(path)); };
    const auto tree = records::read_bounded_json(path, records::MissingFile::Refused);
    if (!tree || !tree->is_array() || tree->size() > records::saved_agent_limit) {
        return refused();
    }
    std::vector<PendingTeam> teams;
    std::set<std::string> ids;
    for (const auto& item : *tree) {
        // A missing id or one that is no string becomes empty and is refused below.
        const auto id = string_of(item, "id").value_or("");
        std::string instructions;
        // Absent and null both mean no instructions; another type refuses the file.
        if (const auto* given = member_of(item, "instructions"); given != nullptr && !given->is_null()) {
            if (!given->is_string()) {
                return refused();
            }
            instructions = given->get<std::string>();
        }
        // This runs before built-in teams are skipped, so their ids are checked too and a later
        // team cannot repeat one.
        if (id.empty() || id.size() > team_id_limit || id.contains('\0') ||
            instructions.size() > team_instructions_limit || instructions.contains('\0') ||
            !ids.insert(id).second) {
            return refused();
        }
        if (const auto* builtin = member_of(item, "is_builtin"); builtin != nullptr && *builtin == true) {
            continue;
        }
        const auto source_dir = string_of(item, "source_dir");
        // The agents name a team by its id or by its folder, so the folder's last component is
        // kept. Without a usable one the id takes its place.
        auto key = source_dir ? last_component(*source_dir) : std::nullopt;
        auto name = cut_to_utf16(text::trim_unicode_white_space(string_of(item, "name").value_or("")),
                                 team_name_utf16_limit);
        if (name.empty()) {
            name = std::string(unnamed_team_text);
        }
        teams.push_back(PendingTeam{
            .directory_key = key.value_or(id),
            .team =
                PortableTeamEntry{.id = id,
                                  .name = std::move(name),
                                  .instructions = std::string(text::trim_unicode_white_space(instructions)),
                                  .members = {}},
        });
    }
    return teams;
}

// Finds the picture where the source keeps it. For the registry the item's own picture comes
// first, then the data imported with it: the record's profile, the record, and last the
// definition.
std::optional<std::string> picture_of(const nlohmann::json& item, PortSource source) {
    std::optional<std::string> picture;
    if (source != PortSource::Harness) {
        picture = string_of(item, "avatar_url");
    } else if (const auto* given = member_of(item, "picture"); given != nullptr && given->is_string()) {
        picture = given->get<std::string>();
    } else if (const auto* imported = member_of(item, "imported")) {
        const auto* record = member_of(*imported, "record");
        const auto* profile = record != nullptr ? member_of(*record, "profile") : nullptr;
        // A profile object settles the matter even without an avatarUrl; the older fields are then
        // not asked and the agent has no picture.
        if (profile != nullptr && profile->is_object()) {
            picture = string_of(*profile, "avatarUrl");
        } else if (record != nullptr && string_of(*record, "avatar_url")) {
            picture = string_of(*record, "avatar_url");
        } else if (const auto* definition = member_of(*imported, "definition")) {
            picture = string_of(*definition, "avatar_url");
        }
    }
    // A data URI passes here whatever its media type; decode_agent_avatar_data_uri is stricter
    // about what it turns into an image.
    if (picture &&
        (config::is_valid_picture_url(*picture) || (picture->size() >= 5 && picture->starts_with("data:")))) {
        return picture;
    }
    return std::nullopt;
}

// An agent tied to a persona takes its description from that persona, others from their own
// record. In the registry the persona was saved next to the record as its definition; in an older
// install it is another item of the same array, hence the items parameter.
std::optional<std::string> about_of(const nlohmann::json& item, const nlohmann::json& items,
                                    PortSource source) {
    if (source == PortSource::Harness) {
        const auto* imported = member_of(item, "imported");
        if (imported == nullptr) {
            return std::nullopt;
        }
        // Stands in for an absent record, so the lookups below find no members and need no null
        // checks.
        static const nlohmann::json nothing;
        const auto* record = member_of(*imported, "record");
        const auto& record_value = record != nullptr ? *record : nothing;
        const auto* profile = member_of(record_value, "profile");
        // A profile's about wins even when it is only white space, which gives no text instead of
        // falling back to a description.
        if (profile != nullptr && string_of(*profile, "about")) {
            return trimmed_text(string_of(*profile, "about"));
        }
        if (string_of(record_value, "persona_id")) {
            const auto* definition = member_of(*imported, "definition");
            return definition != nullptr ? trimmed_text(string_of(*definition, "description")) : std::nullopt;
        }
        return trimmed_text(string_of(record_value, "description"));
    }
    const auto persona_id = string_of(item, "persona_id");
    if (!persona_id) {
        return trimmed_text(string_of(item, "description"));
    }
    for (const auto& other : items) {
        const auto other_key = string_of(other, "pubkey");
        // A persona is an item without a public key whose slug equals the agent's persona_id. The
        // first match decides, even if it has no description.
        if ((!other_key || other_key->empty()) && string_of(other, "slug") == persona_id) {
            return trimmed_text(string_of(other, "description"));
        }
    }
    return std::nullopt;
}

// Turns one item into an entry and also enters the agent as a member in the teams it names, so
// teams must be loaded before. Nothing is returned for an item that is no usable agent.
std::optional<PortableAgentEntry> read_agent_item(const nlohmann::json& item, const nlohmann::json& items,
                                                  PortSource source, std::vector<PendingTeam>& teams) {
    const bool harness = source == PortSource::Harness;
    const auto pubkey = string_of(item, "pubkey").value_or("");
    const auto name = std::string(text::trim_unicode_white_space(string_of(item, "name").value_or("")));
    // The key must be 64 lowercase hex digits, that is 32 bytes. Persona items without a key drop
    // out here.
    if (!text::is_lower_hex(pubkey, 64) || name.empty()) {
        return std::nullopt;
    }
    // A missing or invalid address does not reject the agent; its relay is left empty.
    const auto relay =
        config::normalize_zuvo_origin(string_of(item, harness ? "relayUrl" : "relay_url").value_or(""));
    PortableAgentEntry entry{
        .pubkey = pubkey,
        .name = name,
        .relay = relay.value_or(""),
        .picture = picture_of(item, source),
        .about = about_of(item, items, source),
        .system_prompt = trimmed_text(string_of(item, harness ? "systemPrompt" : "system_prompt")),
        .workspace = harness ? trimmed_text(string_of(item, "workspace")) : std::nullopt,
        .source = source,
        .key_reference = {},
    };
    // The registry holds no secret, so the reference is a credential id: the saved one, or else
    // the id derived from key and relay.
    if (harness) {
        const auto credential_id = string_of(item, "credentialId");
        entry.key_reference =
            SecretBytes(std::string_view(credential_id && !credential_id->empty()
                                             ? *credential_id
                                             : config::membership_credential_id(pubkey, entry.relay)));
    } else if (const auto* nsec = member_of(item, nsec_member); nsec != nullptr && nsec->is_string()) {
        // Straight from the tree into the wiped buffer, with no string copy on the way.
        entry.key_reference = SecretBytes(std::string_view(nsec->get_ref<const std::string&>()));
    }
    const auto team_id = string_of(item, "team_id");
    const auto persona_dir = string_of(item, "persona_team_dir");
    const auto directory_key = persona_dir ? last_component(*persona_dir) : std::nullopt;
    // Id and folder are tested for each team, so an agent can enter more than one. As the folder
    // key falls back to the id, a persona folder "alpha" also matches a team with id "alpha" and
    // no source folder.
    for (auto& team : teams) {
        if ((team_id && team.team.id == *team_id) ||
            (directory_key && team.directory_key == *directory_key)) {
            team.team.members.push_back(PortableTeamMember{.pubkey = pubkey, .name = name, .source = source});
        }
    }
    return entry;
}

// Tells whether the teams file is needed at all, so a broken one causes no warning when no agent
// refers to a team.
bool names_a_team(const nlohmann::json& items) {
    return std::ranges::any_of(items, [](const nlohmann::json& item) {
        return string_of(item, "team_id") || string_of(item, "persona_team_dir");
    });
}

}  // namespace

void wipe_older_install_secrets(nlohmann::json& items) {
    if (!items.is_array()) {
        return;
    }
    for (auto& item : items) {
        if (!item.is_object()) {
            continue;
        }
        if (const auto nsec = item.find(nsec_member); nsec != item.end() && nsec->is_string()) {
            // Taken by reference so the tree's own text is overwritten; a copy would leave the
            // secret in place.
            wipe_string(nsec->get_ref<std::string&>());
        }
    }
}

// Reads one source completely. A problem with the agent file is an error, one with the teams file
// becomes a warning beside the agents, and single unusable items are left out.
std::expected<ImportedSource, std::string> legacy_agent_import(const PortableLocations& locations,
                                                               PortSource source) {
    const auto path = source_file(locations, source);
    if (known_missing(path)) {
        return ImportedSource{};
    }
    auto tree = records::read_bounded_json(path, records::MissingFile::Refused);
    if (!tree) {
        return std::unexpected(read_warning(path));
    }
    // Declared after the tree, so it is destroyed first and wipes texts that still exist. The
    // entries hold their own copies in SecretBytes. For the registry, whose top level is an
    // object, it does nothing.
    const OlderInstallSecretsWipe wipe(*tree);
    // The registry keeps its agents under a member, while an older install's file is the array
    // itself.
    const nlohmann::json* items = source == PortSource::Harness ? member_of(*tree, "agents") : &*tree;
    if (items == nullptr || !items->is_array() || items->size() > records::saved_agent_limit) {
        return std::unexpected(read_warning(path));
    }
    ImportedSource imported;
    std::vector<PendingTeam> teams;
    if (source != PortSource::Harness && names_a_team(*items)) {
        auto read = read_teams(path.parent_path() / "teams.json");
        if (read) {
            teams = std::move(*read);
        } else {
            imported.teams_warning = read.error();
        }
    }
    for (const auto& item : *items) {
        if (auto entry = read_agent_item(item, *items, source, teams)) {
            imported.agents.push_back(std::move(*entry));
        }
    }
    // Teams without members are passed on too; list_portable_agents drops them after merging.
    for (auto& team : teams) {
        imported.teams.push_back(std::move(team.team));
    }
    return imported;
}

// The first copy of a team keeps its name and instructions. Later copies with the same id add just
// the members whose public key is not there yet.
void merge_portable_team(PortableAgentList& list, PortableTeamEntry team) {
    const auto existing = std::ranges::find(list.teams, team.id, &PortableTeamEntry::id);
    if (existing == list.teams.end()) {
        list.teams.push_back(std::move(team));
        return;
    }
    for (auto& member : team.members) {
        if (std::ranges::find(existing->members, member.pubkey, &PortableTeamMember::pubkey) ==
            existing->members.end()) {
            existing->members.push_back(std::move(member));
        }
    }
}

PortableAgentList list_portable_agents(const PortableLocations& locations) {
    PortableAgentList list;
    std::set<std::string> listed;
    // The order is the precedence: an agent found in several sources is listed from the first of
    // them, with the registry ahead of the older installs.
    for (const auto source : {PortSource::Harness, PortSource::Installed, PortSource::Development}) {
        auto imported = legacy_agent_import(locations, source);
        if (!imported) {
            // A source that cannot be read costs its own agents only; the others are still listed.
            list.warnings.push_back(imported.error());
            continue;
        }
        if (imported->teams_warning) {
            list.warnings.push_back(*imported->teams_warning);
        }
        for (auto& team : imported->teams) {
            merge_portable_team(list, std::move(team));
        }
        for (auto& agent : imported->agents) {
            if (listed.insert(agent.pubkey).second) {
                // The reference may be the secret itself, and the list does not need it: the key
                // functions read it again from the source.
                agent.key_reference.clear();
                list.agents.push_back(std::move(agent));
            }
        }
    }
    // Done after the last source, since a team empty in one may get members from another.
    std::erase_if(list.teams, [](const PortableTeamEntry& team) { return team.members.empty(); });
    // Members took name and source from the file that held the team. If an agent is "Ada" in the
    // registry but "Bo" in the installed source, its team member now reads "Ada" from the
    // registry, the same as its list entry.
    for (auto& team : list.teams) {
        for (auto& member : team.members) {
            const auto agent = std::ranges::find(list.agents, member.pubkey, &PortableAgentEntry::pubkey);
            if (agent != list.agents.end()) {
                member.name = agent->name;
                member.source = agent->source;
            }
        }
    }
    return list;
}

// Reads the source anew instead of relying on an earlier listing, so an agent removed since then
// gives an error of its own.
std::expected<PortedAgent, std::string> read_portable_agent_key(const PortableLocations& locations,
                                                                PortSource source, std::string_view pubkey,
                                                                const secret::AgentSecretStore& store) {
    auto imported = legacy_agent_import(locations, source);
    if (!imported) {
        return std::unexpected(imported.error());
    }
    const auto found = std::ranges::find(imported->agents, pubkey, &PortableAgentEntry::pubkey);
    if (found == imported->agents.end()) {
        return std::unexpected(std::string(agent_no_longer_saved_text));
    }
    PortableAgentEntry entry = std::move(*found);
    // Moved out of the entry so that the returned agent does not carry it along with the key.
    const auto reference = std::move(entry.key_reference);
    if (source == PortSource::Harness) {
        auto loaded = store.load_agent_credential(reference.view(), pubkey);
        if (!loaded) {
            return std::unexpected(loaded.error());
        }
        // A load that worked but found nothing gets its own text, which port_agent_key compares to
        // decide whether to look elsewhere.
        if (!*loaded) {
            return std::unexpected(std::string(agent_key_no_longer_saved_text));
        }
        return PortedAgent{.agent = std::move(entry), .key = std::move(**loaded)};
    }
    // Without a secret text in the file, the key is looked up in the credential store of the older
    // install that matches the source. Both ways are given the public key the secret has to belong
    // to.
    auto key = reference.empty() ? store.load_agent_secret_key(source == PortSource::Development
                                                                   ? secret::OlderInstall::Development
                                                                   : secret::OlderInstall::Installed,
                                                               pubkey)
                                 : secret::parse_agent_secret(reference.view(), pubkey);
    if (!key) {
        return std::unexpected(key.error());
    }
    return PortedAgent{.agent = std::move(entry), .key = std::move(*key)};
}

std::expected<PortedAgent, std::string> port_agent_key(const PortableLocations& locations, PortSource source,
                                                       std::string_view pubkey,
                                                       const secret::AgentSecretStore& store) {
    auto ported = read_portable_agent_key(locations, source, pubkey, store);
    // The search goes on in one case: the registry lists the agent but its credential is gone.
    // Other errors, and requests for an older install, are returned as they are.
    if (source != PortSource::Harness || ported || ported.error() != agent_key_no_longer_saved_text) {
        return ported;
    }
    for (const auto fallback : {PortSource::Installed, PortSource::Development}) {
        auto tried = read_portable_agent_key(locations, fallback, pubkey, store);
        // A busy credential store ends the search, because the key may be there and a retry can
        // find it. Other failures move on to the next install, and if both fail the registry's
        // error is returned.
        if (tried || tried.error() == secret::credentials_busy_text) {
            return tried;
        }
    }
    return ported;
}

// Accepts one form, such as "data:image/png;base64,AAAA", which gives the type "image/png" and
// three bytes. Anything else, including text that does not decode, gives no value.
std::optional<AvatarImage> decode_agent_avatar_data_uri(std::string_view picture) {
    constexpr std::string_view scheme = "data:";
    constexpr std::string_view marker = ";base64,";
    constexpr std::array<std::string_view, 4> media_types{"image/png", "image/jpeg", "image/gif",
                                                          "image/webp"};
    if (!picture.starts_with(scheme)) {
        return std::nullopt;
    }
    const auto rest = picture.substr(scheme.size());
    const auto split = rest.find(marker);
    if (split == std::string_view::npos) {
        return std::nullopt;
    }
    const auto media_type = rest.substr(0, split);
    const auto payload = rest.substr(split + marker.size());
    // The type must match exactly, so "image/png;charset=x" or "IMAGE/PNG" is refused. The size is
    // checked before decoding, so an oversized text costs no decoding memory.
    if (std::ranges::find(media_types, media_type) == media_types.end() ||
        payload.size() > avatar_payload_limit) {
        return std::nullopt;
    }
    auto bytes = text::base64_decode(payload);
    if (!bytes) {
        return std::nullopt;
    }
    return AvatarImage{.media_type = std::string(media_type), .bytes = std::move(*bytes)};
}

}  // namespace zuvo::agent_controller::app_agent
