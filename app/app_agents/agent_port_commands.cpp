/*
 * Lists agents and teams that can be brought over from other places on this device, and ports one
 * of them into a community. Porting is a chain in which each step feeds the next: read the old
 * agent and its key, check the new membership's fields, have the owner's identity authorize the
 * key, then create the membership and cache its key. Up to that point a failure ends the command.
 * The picture comes last, and trouble with it only adds a note to the answer. Storage and
 * credential work runs on the blocking pool, while network calls are awaited directly.
 */
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "agent-controller/app_agent/agent_creation.hpp"
#include "agent-controller/app_agent/agent_lifecycle.hpp"
#include "agent-controller/app_agent/agent_porting.hpp"
#include "app/app_agents/agent_http_client.hpp"
#include "app/app_agents/agent_operation.hpp"
#include "app/app_agents/agent_relay_transport.hpp"
#include "app/app_agents/app_agent_commands.hpp"
#include "app/app_agents/app_agent_host.hpp"
#include "app/app_agents/app_agent_summary.hpp"
#include "app/context/application_context.hpp"
#include "app/identity/identity_host.hpp"
#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/records/app_agent_answers.hpp"
#include "app/records/portable_agents.hpp"
#include "core/expected_macros.hpp"
#include "core/json/written_json.hpp"

namespace zuvo::app::app_agents {
namespace {

namespace controller = agent_controller::app_agent;
using agent_controller::records::AppAgent;

// Both notes start with a space because they are appended to the agent's name.
constexpr std::string_view unusable_ported_picture_note =
    " came over without its picture, which isn't a PNG, JPEG, GIF or WebP image under 6 MB.";
constexpr std::string_view unsaved_ported_picture_note = " came over without its picture.";
constexpr std::string_view unsaved_ported_picture_warning = "Imported agent picture was not saved: ";
constexpr std::string_view upload_without_url_text = "Upload returned no URL";

// Listing and porting both build their locations here, so an agent that was listed is looked up in
// the same places when it is ported.
controller::PortableLocations portable_locations_of(const AgentControllerInput& input) {
    return controller::PortableLocations{
        .registry_file = input.agents_file,
        .roaming_folder = input.legacy_library_folder,
        .application_identifier = std::string(context::application_identifier),
    };
}

// Harness leaves the switch for the shared return at the end, so the function has a result on each
// path while a newly added source can still draw a compiler warning for its missing case.
records::PortSource listed_port_source(controller::PortSource source) {
    switch (source) {
        case controller::PortSource::Installed:
            return records::PortSource::Installed;
        case controller::PortSource::Development:
            return records::PortSource::Development;
        case controller::PortSource::Harness:
            break;
    }
    return records::PortSource::Harness;
}

// Must stay the inverse of listed_port_source: the source given out in the list is what a port
// request names, and a mismatch would search the wrong place.
controller::PortSource requested_port_source(records::PortSource source) {
    switch (source) {
        case records::PortSource::Installed:
            return controller::PortSource::Installed;
        case records::PortSource::Development:
            return controller::PortSource::Development;
        case records::PortSource::Harness:
            break;
    }
    return controller::PortSource::Harness;
}

// Takes the list by value and moves its texts out, keeping agents, teams and members in their
// order.
records::PortableAgents portable_agents_answer(controller::PortableAgentList list) {
    records::PortableAgents answer;
    answer.warnings = std::move(list.warnings);
    for (auto& agent : list.agents) {
        answer.agents.push_back(records::PortableAgent{
            .source = listed_port_source(agent.source),
            .pubkey = std::move(agent.pubkey),
            .name = std::move(agent.name),
            .picture = std::move(agent.picture),
            .about = std::move(agent.about),
            .relay = std::move(agent.relay),
        });
    }
    for (auto& team : list.teams) {
        records::PortableTeam listed{.id = std::move(team.id),
                                     .name = std::move(team.name),
                                     .instructions = std::move(team.instructions),
                                     .members = {}};
        for (auto& member : team.members) {
            listed.members.push_back(records::PortableMember{.pubkey = std::move(member.pubkey),
                                                             .name = std::move(member.name),
                                                             .source = listed_port_source(member.source)});
        }
        answer.teams.push_back(std::move(listed));
    }
    return answer;
}

// The new membership and the key it is hosted with from now on.
struct PortedMembership {
    AppAgent agent;
    // Shared with the key cache, so the picture upload signs with the very key the agent is hosted
    // with.
    std::shared_ptr<const AgentKey> key;
};

// Uploads the picture to the agent's new community as the agent and makes the uploaded file its
// picture there; answers that picture's URL.
boost::asio::awaitable<std::expected<std::string, std::string>> bring_picture_over(
    AgentHttpClient& client, boost::asio::any_io_executor blocking, std::filesystem::path storage,
    const PortedMembership& ported, controller::AvatarImage image) {
    std::string bytes(image.bytes.begin(), image.bytes.end());
    auto uploading = upload_agent_file(client, ported.agent, *ported.key, std::move(bytes), image.media_type);
    ZUVO_CO_ASSIGN_OR_RETURN(const auto receipt, co_await std::move(uploading));
    // Only an object is searched for the URL. A receipt that is no object, lacks the field or
    // holds a non-text value such as null ends in the same failure, before the stored picture is
    // touched.
    const auto url = receipt.is_object() ? receipt.find("url") : receipt.end();
    if (!receipt.is_object() || url == receipt.end() || !url->is_string()) {
        co_return std::unexpected(std::string(upload_without_url_text));
    }
    // The body runs on a blocking worker, so it holds its own copies of what it needs and no
    // references into this frame.
    auto picturing = [storage = std::move(storage), pubkey = ported.agent.pubkey, relay = ported.agent.relay,
                      picture = url->get<std::string>()]() -> std::expected<std::string, std::string> {
        ZUVO_RETURN_IF_ERROR(controller::set_app_agent_picture(storage, pubkey, relay, picture));
        return picture;
    };
    auto operation = run_agent_operation(std::move(blocking), std::move(picturing));
    co_return co_await std::move(operation);
}

}  // namespace

boost::asio::awaitable<dispatch::CommandResult> app_agent_portable(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto& input, host->controller_input());
    auto listing = [locations = portable_locations_of(input)] {
        return controller::list_portable_agents(locations);
    };
    // Uses the pool directly because the listing answers a plain list, whereas run_agent_operation
    // needs a result that can hold a failure text. A body that did not end normally is therefore
    // given that text by hand.
    auto operation = dispatch::run_on_blocking_pool(invocation.runtime().blocking, std::move(listing));
    auto listed = co_await std::move(operation);
    if (!listed) {
        co_return std::unexpected(std::string(native_operation_failed_text));
    }
    co_return json::WrittenJson(records::encode_portable_agents(portable_agents_answer(std::move(*listed))));
}

// The order of steps matters: authorization needs the checked owner and public key, and creation
// needs the attestation, so a refused authorization ends the command before create_app_agent runs.
boost::asio::awaitable<dispatch::CommandResult> app_agent_port(dispatch::CommandInvocation invocation) {
    ZUVO_CO_ASSIGN_OR_RETURN(const auto host, invocation.state<AppAgentHost>("state"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto identity, invocation.state<identity::IdentityHost>("identity"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto source, invocation.argument<records::PortSource>("source"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto pubkey, invocation.argument<std::string>("pubkey"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto destination, invocation.argument<std::string>("destination"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto owner, invocation.argument<std::string>("owner"));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto type, invocation.argument<std::string>("agentType"));
    ZUVO_CO_ASSIGN_OR_RETURN(auto storage, host->agent_storage_file());
    ZUVO_CO_ASSIGN_OR_RETURN(const auto& input, host->controller_input());
    const auto blocking = invocation.runtime().blocking;

    auto reading_key = [locations = portable_locations_of(input), source = requested_port_source(source),
                        pubkey = std::move(pubkey), store = host->secret_store()] {
        return retry_while_credentials_busy(
            [&] { return controller::port_agent_key(locations, source, pubkey, *store); });
    };
    auto key_step = run_agent_operation(blocking, std::move(reading_key));
    ZUVO_CO_ASSIGN_OR_RETURN(auto old, co_await std::move(key_step));

    // The picture is kept to decide later whether it has to be uploaded. Instructions and
    // workspace are not fields of the new membership check; they go back to the caller in the
    // answer.
    const std::optional<std::string> old_picture = old.agent.picture;
    records::AgentPortDetails carry{.instructions = std::move(old.agent.system_prompt),
                                    .workspace = std::move(old.agent.workspace)};
    ZUVO_CO_ASSIGN_OR_RETURN(
        auto checked, controller::check_new_agent_fields(destination, owner, type, std::move(old.key),
                                                         old.agent.name, old.agent.picture, old.agent.about));

    // Owner and public key are copied out, since checked itself is still needed whole for the
    // creation.
    auto authorizing = [identity, owner = checked.owner, agent = checked.key.pubkey] {
        return identity::identity_authorize_agent(*identity, owner, agent);
    };
    auto authorization = identity::run_identity_job(blocking, std::move(authorizing));
    ZUVO_CO_ASSIGN_OR_RETURN(const auto attestation, co_await std::move(authorization));

    // Mutable because checked is moved out when the body runs, which also means it can run only
    // once; it could not be wrapped in a retry as the key reading is.
    auto creating = [storage, checked = std::move(checked),
                     attestation = std::vector<std::string>(attestation.begin(), attestation.end()),
                     store = host->secret_store(),
                     cache = host->key_cache()]() mutable -> std::expected<PortedMembership, std::string> {
        // Creation and caching share one with_keys call, and a failed creation returns before the
        // map is changed.
        return cache->with_keys(
            [&](AgentKeyCache::Keys& keys) -> std::expected<PortedMembership, std::string> {
                ZUVO_ASSIGN_OR_RETURN(auto created, controller::create_app_agent(storage, std::move(checked),
                                                                                 attestation, *store));
                auto key = std::make_shared<const AgentKey>(std::move(created.key));
                // Replaces an entry already held for this pubkey. The pointer is copied here and
                // moved only in the next statement, because the first argument refers into the key
                // it points to.
                keys.insert_or_assign(key->pubkey, key);
                return PortedMembership{.agent = std::move(created.agent), .key = std::move(key)};
            });
    };
    auto create_step = run_agent_operation(blocking, std::move(creating));
    ZUVO_CO_ASSIGN_OR_RETURN(auto ported, co_await std::move(create_step));

    // The agent is hosted from here on; what follows can only leave notes.
    records::PortedAgent answer{.agent = {}, .carry = std::move(carry), .notes = {}};
    // Only a picture embedded as a data URI has to be uploaded; an agent with an ordinary URL or
    // no picture keeps what the creation gave it.
    if (old_picture && old_picture->size() >= 5 && old_picture->starts_with("data:")) {
        auto image = controller::decode_agent_avatar_data_uri(*old_picture);
        if (!image) {
            answer.notes.push_back(ported.agent.name + std::string(unusable_ported_picture_note));
        } else {
            // The client is fetched only when there is something to upload, and this local keeps
            // it alive while bring_picture_over uses it by reference.
            const auto client = agent_client_of(invocation);
            auto bringing = bring_picture_over(*client, blocking, storage, ported, std::move(*image));
            auto picture = co_await std::move(bringing);
            if (picture) {
                ported.agent.picture = std::move(*picture);
            } else {
                // The cause goes to the error stream, while the answer's note says only that the
                // picture is missing.
                std::cerr << unsaved_ported_picture_warning << picture.error() << "\n";
                answer.notes.push_back(ported.agent.name + std::string(unsaved_ported_picture_note));
            }
        }
    }
    // Built after the picture step, so that the summary carries the uploaded picture's URL when
    // there is one.
    answer.agent = app_agent_summary_from_record(ported.agent);
    co_return json::WrittenJson(records::encode_app_agent_port(answer));
}

}  // namespace zuvo::app::app_agents
