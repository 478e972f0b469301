/*
 * Decides which running copy of the app hosts an agent, using lock files in a shared folder. A
 * claim lasts as long as its `LockFile` stays in the claims map: claiming puts it there, releasing
 * erases it. The packaged build and the others take different paths, and the packaged one has
 * precedence.
 */
#include "app/app_agents/agent_hosting.hpp"

#include <system_error>

#include "core/failure.hpp"
#include "core/text/hex.hpp"

namespace zuvo::app::app_agents {
namespace {

using platform::LockErrorKind;
using platform::LockFile;
using platform::LockMode;

using Claims = std::unordered_map<std::string, LockFile>;

enum class LockOutcome { Taken, HeldElsewhere };

// A lock held by someone else is an ordinary answer, not an error; any other lock failure becomes
// an error, so callers never mistake it for "hosted elsewhere".
std::expected<LockOutcome, std::string> try_hosting_lock(LockFile& file, LockMode mode) {
    const auto locked = file.try_lock(mode);
    if (locked) {
        return LockOutcome::Taken;
    }
    if (locked.error().kind == LockErrorKind::Held) {
        return LockOutcome::HeldElsewhere;
    }
    return failure(hosting_not_read_text);
}

std::expected<LockFile, std::string> open_agent_hosting_lock(const std::filesystem::path& path) {
    auto file = LockFile::open(path);
    if (!file) {
        return failure(hosting_lock_not_opened_text);
    }
    return std::move(*file);
}

// A claim already in the map is answered without touching the file. Otherwise the exclusive lock
// is tried first, and a shared one only to find out who refused it.
std::expected<bool, std::string> packaged_claim(Claims& claims, const std::filesystem::path& folder,
                                                const std::string& pubkey) {
    if (claims.contains(pubkey)) {
        return true;
    }
    auto file = open_agent_hosting_lock(folder / (pubkey + ".packaged"));
    if (!file) {
        return std::unexpected(file.error());
    }
    auto exclusive = try_hosting_lock(*file, LockMode::Exclusive);
    if (!exclusive) {
        return std::unexpected(exclusive.error());
    }
    if (*exclusive == LockOutcome::Taken) {
        // Moving the file into the map keeps the lock; a `LockFile` left local would give it up on
        // return.
        claims.insert_or_assign(pubkey, std::move(*file));
        return true;
    }
    // Refused: either another build's momentary shared probe, which leaves this build the host
    // (the lock is taken at a later claim), or another packaged copy holding the claim. Only the
    // probe lets a shared lock through.
    auto shared = try_hosting_lock(*file, LockMode::Shared);
    if (!shared) {
        return std::unexpected(shared.error());
    }
    // True here adds no entry to the map, so the next call tries for the exclusive lock again.
    return *shared == LockOutcome::Taken;
}

// The packaged copy is looked for on every call, even when this copy already holds its own lock,
// so a packaged copy started later takes over at the next claim.
std::expected<bool, std::string> plain_claim(Claims& claims, const std::filesystem::path& folder,
                                             const std::string& pubkey) {
    {
        // The shared mode lets several plain copies probe at once without refusing each other. The
        // block ends the probe early, so it blocks a packaged copy's exclusive lock only briefly.
        auto probe = open_agent_hosting_lock(folder / (pubkey + ".packaged"));
        if (!probe) {
            return std::unexpected(probe.error());
        }
        auto shared = try_hosting_lock(*probe, LockMode::Shared);
        if (!shared) {
            return std::unexpected(shared.error());
        }
        if (*shared == LockOutcome::HeldElsewhere) {
            // Gives up this copy's own ".lock" as well, since the packaged copy now hosts the
            // agent.
            claims.erase(pubkey);
            return false;
        }
    }
    if (claims.contains(pubkey)) {
        return true;
    }
    auto file = open_agent_hosting_lock(folder / (pubkey + ".lock"));
    if (!file) {
        return std::unexpected(file.error());
    }
    auto exclusive = try_hosting_lock(*file, LockMode::Exclusive);
    if (!exclusive) {
        return std::unexpected(exclusive.error());
    }
    if (*exclusive == LockOutcome::HeldElsewhere) {
        return false;
    }
    claims.insert_or_assign(pubkey, std::move(*file));
    return true;
}

}  // namespace

std::expected<bool, std::string> agent_hosting_claim(AgentHostingRecord& hosting, std::string_view pubkey) {
    // The key becomes part of a file name below, so anything but 64 lower-case hex digits is
    // turned away before a path is built.
    if (!text::is_lower_hex(pubkey, 64)) {
        return failure(invalid_agent_text);
    }
    const auto& folder = hosting.hosts_folder();
    if (!folder) {
        return std::unexpected(folder.error());
    }
    std::error_code error;
    // A folder that already exists is no error here.
    std::filesystem::create_directories(*folder, error);
    if (error) {
        return failure(hosting_not_opened_text);
    }
    const std::string key(pubkey);
    const bool packaged = hosting.no_legacy();
    return hosting.with_claims([&](Claims& claims) {
        return packaged ? packaged_claim(claims, *folder, key) : plain_claim(claims, *folder, key);
    });
}

void release_app_agent(AgentHostingRecord& hosting, std::string_view pubkey) {
    // Erasing an absent key does nothing, so releasing twice is harmless.
    hosting.with_claims([pubkey](Claims& claims) { claims.erase(std::string(pubkey)); });
}

}  // namespace zuvo::app::app_agents
