/*
 * Reads an agent's memory from the community relay page by page and answers with what could be
 * opened. After the route and arguments are checked, the viewer's key and, for a single slug, its
 * address are fetched on the blocking pool. Then each pass of the loop asks for a page, drops
 * repeats, moves the cursor and decodes the rest into a shared collector. Exhausted budgets end in
 * a partial answer, while errors returned by the steps fail the read.
 */
#include "app/relay/agent/memory_read.hpp"

#include <chrono>
#include <set>
#include <utility>
#include <vector>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_key_steps.hpp"
#include "app/relay/agent/memory_decode.hpp"
#include "app/relay/client/identity_relay_signer.hpp"
#include "app/relay/client/relay_agent_request.hpp"
#include "app/relay/client/relay_request_route.hpp"
#include "core/crypto/agent_memory_slug.hpp"
#include "core/failure.hpp"
#include "core/text/hex.hpp"
#include "platform/cancellation.hpp"

namespace zuvo::app::relay::agent {
namespace {

using namespace std::chrono_literals;
using Page = std::vector<MemoryElement>;

// Identity steps and requests wait until 9 s after the start, decoding until 9.5 s, so a page that
// arrives at 8.9 s still has time to be opened.
constexpr auto read_budget = 9s;
constexpr auto decoding_grace = 500ms;
constexpr std::size_t page_limit = 64;
// Counts the raw reply bodies of the whole read, not the opened entries.
constexpr std::size_t answer_bytes_limit = 16'777'216;

// Keeps, in order, only the entries whose "slug" is a string equal to `slug`.
void memory_entries_keep_slug(nlohmann::json& entries, std::string_view slug) {
    nlohmann::json kept = nlohmann::json::array();
    for (nlohmann::json& entry : entries) {
        const auto found = entry.is_object() ? entry.find("slug") : entry.end();
        if (found != entry.end() && found->is_string() && found->get_ref<const std::string&>() == slug) {
            kept.push_back(std::move(entry));
        }
    }
    entries = std::move(kept);
}

// The place of the last new event. The id is needed beside the time because several events can
// share one second, and a page may end among them.
struct Cursor {
    std::uint64_t created_at = 0;
    std::string id;
};

nlohmann::json memory_filter(const std::string& agent, const std::string& viewer,
                             const std::optional<std::string>& address) {
    nlohmann::json filter{
        {"#p", {viewer}}, {"authors", {agent}}, {"kinds", {agent_memory_kind}}, {"limit", memory_page_size}};
    if (address) {
        filter["#d"] = {*address};
    }
    return filter;
}

// Drops the events already seen and moves the cursor to the last new one; true when every
// element of the page was dropped.
bool take_in_page(Page& page, std::set<std::string>& seen, std::optional<Cursor>& cursor) {
    Page kept;
    for (MemoryElement& element : page) {
        // Stays null for an array element or one without a string id. Such an element is kept for
        // the decoder to judge, but is not remembered and does not move the cursor.
        const nlohmann::json* id = nullptr;
        if (element && element->is_object()) {
            const auto found = element->find("id");
            id = found != element->end() && found->is_string() ? &*found : nullptr;
        }
        if (id != nullptr) {
            const std::string& text = id->get_ref<const std::string&>();
            // A repeat is skipped before the cursor is touched. If a and b were seen and the page
            // holds b and c, just c is kept and the cursor lands on c.
            if (!seen.insert(text).second) {
                continue;
            }
            const auto created_at = element->find("created_at");
            if (created_at != element->end() && created_at->is_number_unsigned()) {
                cursor = Cursor{created_at->get<std::uint64_t>(), text};
            }
        }
        kept.push_back(std::move(element));
    }
    // An empty page does not count as dropped, since nothing in it was a repeat.
    const bool dropped_all = !page.empty() && kept.empty();
    page = std::move(kept);
    return dropped_all;
}

// One page decoded as a job of its own: it owns its copy of the page, the collector and the
// clock, so a job that outlives the read's wait still touches only what it holds.
boost::asio::awaitable<std::expected<void, std::string>> decode_page(
    const MemoryReadContext& context, std::shared_ptr<MemoryCollector> collector, MemoryPageScope scope,
    Page page) {
    auto decoding = [host = context.host, collector = std::move(collector), scope = std::move(scope),
                     page = std::move(page)] {
        // The key pair is handed in anew for each page, which is how the decoder notices that
        // another person has signed in since the read began.
        return identity::identity_run_blocking(
            host, [&](const SecretBytes& secret_key, const std::string& public_key) {
                return decode_agent_memories(*collector, secret_key.bytes(), public_key, scope, page);
            });
    };
    auto job = identity::run_identity_job(context.blocking, std::move(decoding));
    co_return co_await std::move(job);
}

}  // namespace

boost::asio::awaitable<std::expected<nlohmann::json, std::string>> query_agent_memories(
    MemoryReadContext context, std::string community, std::string agent, std::optional<std::string> slug) {
    auto url = relay_request_route(community, "/query", "POST");
    if (!url) {
        co_return std::unexpected(std::move(url.error()));
    }
    if (!text::is_lower_hex(agent, 64) || (slug && !crypto::is_memory_slug(*slug))) {
        co_return failure(invalid_memory_target_error);
    }
    platform::Clock& clock = *context.clock;
    const platform::CancelSignal never_cancelled;
    // Both deadlines are fixed once and shared by the steps: if the identity work takes 2 s, the
    // pages have 7 s left.
    const auto read_deadline = clock.now() + read_budget;
    const auto decoding_deadline = read_deadline + decoding_grace;

    auto viewing = [host = context.host] { return identity::identity_viewer_key(host); };
    auto viewer_job = identity::run_identity_job(context.blocking, std::move(viewing));
    // The result has two layers: an empty outer one means time ran out and gives a partial answer,
    // while an inner error comes from the job and fails the read.
    auto viewer = co_await platform::run_until(std::move(viewer_job), never_cancelled, clock, read_deadline);
    if (!viewer) {
        co_return empty_partial_memory_answer();
    }
    if (!*viewer) {
        co_return std::unexpected(std::move(viewer->error()));
    }
    const std::string viewer_key = std::move(**viewer);
    // Decoding would refuse this pair too, but here it is caught before any request goes out.
    if (viewer_key == agent) {
        co_return failure(invalid_memory_target_error);
    }

    std::optional<std::string> address;
    if (slug) {
        // The address depends on the person's key, so it is made on the blocking pool like the
        // viewer lookup. The relay is then asked by address and not by the readable slug.
        auto addressing = [host = context.host, agent, slug = *slug] {
            return identity::identity_memory_address(host, agent, slug);
        };
        auto address_job = identity::run_identity_job(context.blocking, std::move(addressing));
        auto found =
            co_await platform::run_until(std::move(address_job), never_cancelled, clock, read_deadline);
        if (!found) {
            co_return empty_partial_memory_answer();
        }
        if (!*found) {
            co_return std::unexpected(std::move(found->error()));
        }
        address = std::move(**found);
    }
    const nlohmann::json filter = memory_filter(agent, viewer_key, address);
    const auto signer = std::make_shared<IdentityRelaySigner>(context.host, context.blocking);

    // Shared ownership, because a decoding job that misses its deadline may still be writing to
    // it.
    auto collector = std::make_shared<MemoryCollector>();
    std::set<std::string> seen;
    std::optional<Cursor> cursor;
    std::size_t answer_bytes = 0;
    bool loop_partial = false;
    for (std::size_t pages = 1;; ++pages) {
        nlohmann::json page_filter = filter;
        if (cursor) {
            page_filter["until"] = cursor->created_at;
            page_filter["before_id"] = cursor->id;
        }
        // The parser returns just the elements, so the body size travels beside them. Sharing it
        // keeps the target alive if the parser runs after the wait has ended.
        auto body_size = std::make_shared<std::size_t>(0);
        auto parse = [body_size](std::string_view body) {
            *body_size = body.size();
            return parse_memory_read_reply(body);
        };
        auto asking =
            relay_agent_request(*context.client, *url, std::move(page_filter), signer, std::move(parse));
        auto outcome = co_await platform::run_until(std::move(asking), never_cancelled, clock, read_deadline);
        // Pages already decoded are kept here; the string alternative below is a real failure and
        // discards them.
        if (!outcome || std::holds_alternative<RelayRateLimited>(*outcome)) {
            loop_partial = true;
            break;
        }
        if (auto* failure = std::get_if<std::string>(&*outcome)) {
            co_return std::unexpected(std::move(*failure));
        }
        answer_bytes += *body_size;
        // The page that crosses the limit is dropped without being decoded.
        if (answer_bytes > answer_bytes_limit) {
            loop_partial = true;
            break;
        }
        Page page = std::move(std::get<0>(*outcome));
        // Taken before repeats are removed: a full page with one repeat shrinks below the page
        // size, yet more may follow it.
        const bool full = page.size() >= memory_page_size;
        const bool all_seen = take_in_page(page, seen, cursor);

        auto decoding = decode_page(context, collector,
                                    MemoryPageScope{viewer_key, agent, context.clock, decoding_deadline},
                                    std::move(page));
        auto decoded =
            co_await platform::run_until(std::move(decoding), never_cancelled, clock, decoding_deadline);
        // The job may still be running, hence the lock. If the page was full, the loop goes on to
        // a request whose deadline has already passed.
        if (!decoded) {
            const std::lock_guard held(collector->lock);
            collector->partial = true;
        } else if (!*decoded) {
            co_return std::unexpected(std::move(decoded->error()));
        }

        if (!full) {
            break;
        }
        // A full page of repeats leaves the cursor where it was, so asking again would send the
        // same request. The page limit ends the read with the 64th full page.
        if (all_seen || pages == page_limit) {
            loop_partial = true;
            break;
        }
    }
    // The lock is held until the answer is built, so a late job cannot change the entries halfway.
    // `loop_partial` is local and needs no lock before this point.
    const std::lock_guard held(collector->lock);
    collector->partial = collector->partial || loop_partial;
    nlohmann::json answer = memory_read_answer(*collector);
    if (slug) {
        // Decoding proves that an entry belongs to its slug, not that this slug was asked for, so
        // other entries the relay sent are removed here.
        memory_entries_keep_slug(answer["entries"], *slug);
    }
    co_return answer;
}

}  // namespace zuvo::app::relay::agent
