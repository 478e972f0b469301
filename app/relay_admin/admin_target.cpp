/*
 * Finds the staff API origin a relay advertises and, before a call, checks that the caller's
 * context still fits that advertisement and the signed-in identity. The caller runs discovery
 * first and passes its outcome in, so confirmation itself asks the relay nothing.
 */
#include "app/relay_admin/admin_target.hpp"

#include <utility>

#include "app/identity/identity_job.hpp"
#include "app/identity/identity_operations.hpp"
#include "app/relay/client/relay_discovery.hpp"
#include "app/relay/client/relay_origin.hpp"
#include "app/relay_admin/admin_failures.hpp"
#include "app/relay_admin/admin_origin.hpp"

namespace zuvo::app::relay_admin {

boost::asio::awaitable<AdminDiscovery> discover_admin_api(relay::RelayHttpClient& client, std::string relay) {
    auto fetching = relay::relay_discover_information(client, std::move(relay));
    auto document = co_await std::move(fetching);
    if (!document) {
        co_return std::unexpected(std::move(document.error()));
    }
    co_return admin_api_origin(*document);
}

boost::asio::awaitable<std::expected<url::Url, records::AdminFailure>> confirm_admin_target(
    AdminDiscovery discovery, std::shared_ptr<identity::IdentityHost> host,
    boost::asio::any_io_executor blocking, records::AdminContext context) {
    // The parsed relay is dropped, since only its being well formed matters here. The local checks
    // come first, so a malformed context is reported as such even when discovery failed too.
    if (auto relay = relay::parse_relay_origin(context.relay); !relay) {
        co_return std::unexpected(local_admin_failure(relay.error()));
    }
    auto origin = parse_public_admin_origin(context.origin);
    if (!origin) {
        co_return std::unexpected(local_admin_failure(origin.error()));
    }
    if (!discovery) {
        co_return std::unexpected(local_admin_failure(relay_unreachable_for_admin_text));
    }
    // The outer layer was checked above; the inner optional is empty when the relay answered but
    // named no usable origin, which fails like a different host.
    if (!*discovery || **discovery != admin_origin_text(*origin)) {
        co_return std::unexpected(local_admin_failure(admin_host_no_longer_advertised_text));
    }
    // The key is read as a job on the blocking executor, and this coroutine resumes with its
    // result.
    auto reading = identity::run_identity_job(
        std::move(blocking), [host = std::move(host)] { return identity::identity_public_key(*host); });
    const auto signed_in = co_await std::move(reading);
    if (!signed_in) {
        co_return std::unexpected(local_admin_failure(signed_in.error()));
    }
    if (*signed_in != context.signer) {
        co_return std::unexpected(local_admin_failure(signed_in_identity_changed_text));
    }
    co_return std::move(*origin);
}

}  // namespace zuvo::app::relay_admin
