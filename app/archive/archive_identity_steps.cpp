/*
 * Performs the archive work that needs the signed-in secret key: checking an event before it is
 * stored, and decoding a page after it was read. Both functions get the keys from
 * identity_run_blocking and compare the public one with the viewer first, so a changed identity
 * ends in an error before the secret is used.
 */
#include "app/archive/archive_identity_steps.hpp"

#include <chrono>

#include "app/archive/archive_texts.hpp"
#include "app/relay/agent/observer_event.hpp"
#include "core/failure.hpp"

namespace zuvo::app::archive {

std::expected<records::ArchiveIngest, std::string> archive_prepare_ingest(
    const std::string& viewer, records::ArchiveIngest ingest, const identity::IdentityHost& host) {
    return identity::identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<records::ArchiveIngest, std::string> {
            if (public_key != viewer) {
                return failure(archive_viewer_changed_text);
            }
            // The decoded content is thrown away. Decoding only proves that this key can read the
            // event, which is then passed on in its original form.
            const auto decoded = relay::agent::decode_agent_observer_event(
                secret_key.bytes(), public_key, ingest.event, false, std::chrono::system_clock::now());
            if (!decoded) {
                return std::unexpected(decoded.error());
            }
            return std::move(ingest);
        });
}

std::expected<ArchivePageAnswer, std::string> archive_page_result(const std::string& viewer,
                                                                  const ArchivePageRead& read,
                                                                  const identity::IdentityHost& host) {
    return identity::identity_run_blocking(
        host,
        [&](const SecretBytes& secret_key,
            const std::string& public_key) -> std::expected<ArchivePageAnswer, std::string> {
            if (public_key != viewer) {
                return failure(archive_viewer_changed_text);
            }
            // The page is decoded against the current time, not the time at which it was read from
            // the store.
            return decode_archive_page(secret_key.bytes(), public_key, read.page, read.agents,
                                       std::chrono::system_clock::now());
        });
}

}  // namespace zuvo::app::archive
