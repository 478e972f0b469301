/*
 * Finds, downloads and installs a newer release in three calls that must come in order: check
 * stores the release, download turns it into verified package bytes, and install writes those
 * bytes over the program. The release and the package are the shared state, guarded by one mutex
 * that is not held during fetches. A new check that reads a valid feed discards the package from
 * before. Versions are split into three numbers and a pre-release text, so they compare by value
 * and not as plain strings.
 */
#include "platform/shell/updater.hpp"

#include <charconv>
#include <map>
#include <span>

#include "core/json/json.hpp"
#include "platform/atomic_file.hpp"
#include "platform/shell/minisign.hpp"

namespace zuvo::platform::shell {
namespace {

namespace json = zuvo::json;

constexpr std::size_t largest_feed = 1 << 20;
// Shifting by 20 multiplies by 1,048,576, so a feed may have up to 1 MiB and a package up to 512
// MiB. Both are passed to the fetch function as its limit.
constexpr std::size_t largest_package = std::size_t{512} << 20;

struct FeedPlatform {
    std::string url;
    std::string signature;

    static constexpr auto json_description =
        json::record("FeedPlatform", json::field("url", &FeedPlatform::url),
                     json::field("signature", &FeedPlatform::signature));
};

// Notes and date may be absent, and check then stores them as empty strings. The platforms are
// keyed by target name.
struct UpdateFeed {
    std::string version;
    std::optional<std::string> notes;
    std::optional<std::string> pub_date;
    std::map<std::string, FeedPlatform> platforms;

    static constexpr auto json_description = json::record(
        "UpdateFeed", json::field("version", &UpdateFeed::version), json::field("notes", &UpdateFeed::notes),
        json::field("pub_date", &UpdateFeed::pub_date), json::field("platforms", &UpdateFeed::platforms));
};

struct ParsedVersion {
    unsigned long major = 0;
    unsigned long minor = 0;
    unsigned long patch = 0;
    std::string pre_release;
};

// Gives nothing unless there are exactly three numbers. For example, "v0.8.0-beta.1+5" loses the
// "v" and the "+5", keeps "beta.1" as the pre-release, and yields 0, 8 and 0.
std::optional<ParsedVersion> parse_version(std::string_view text) {
    if (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    // The build part has to go before the dash is searched for, or "1.2.3+a-b" would seem to have
    // a pre-release. Without a plus sign, the whole text is kept.
    text = text.substr(0, text.find('+'));
    ParsedVersion version;
    if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
        version.pre_release = std::string(text.substr(dash + 1));
        text = text.substr(0, dash);
        if (version.pre_release.empty()) {
            return std::nullopt;
        }
    }
    unsigned long* parts[] = {&version.major, &version.minor, &version.patch};
    for (std::size_t index = 0; index < 3; ++index) {
        const std::size_t end = index < 2 ? text.find('.') : text.size();
        if (end == std::string_view::npos || end == 0) {
            return std::nullopt;
        }
        const std::string_view number = text.substr(0, end);
        const auto [rest, error] =
            std::from_chars(number.data(), number.data() + number.size(), *parts[index]);
        // An error covers text that does not start with a digit and numbers too large for the
        // type. The end check catches trailing characters, as in "3x", where parsing stops early
        // without an error.
        if (error != std::errc{} || rest != number.data() + number.size()) {
            return std::nullopt;
        }
        text.remove_prefix(index < 2 ? end + 1 : end);
    }
    return version;
}

}  // namespace

std::optional<std::strong_ordering> compare_versions(std::string_view left, std::string_view right) {
    const auto first = parse_version(left);
    const auto second = parse_version(right);
    if (!first || !second) {
        return std::nullopt;
    }
    if (const auto order = std::tie(first->major, first->minor, first->patch) <=>
                           std::tie(second->major, second->minor, second->patch);
        order != 0) {
        return order;
    }
    if (first->pre_release.empty() || second->pre_release.empty()) {
        // True orders above false, so the side without a pre-release is the greater: 0.7.8 comes
        // after 0.7.8-rc.1. If neither has one, the two are equal.
        return first->pre_release.empty() <=> second->pre_release.empty();
    }
    return first->pre_release <=> second->pre_release;
}

Updater::Updater(UpdaterSettings settings, FetchBytes fetch)
    : m_settings(std::move(settings)), m_fetch(std::move(fetch)) {}

// Endpoints are tried in order, but only a failed fetch moves on to the next. The first feed that
// arrives decides the result, even when it is malformed or names an invalid version.
std::expected<std::optional<UpdateRelease>, std::string> Updater::check() {
    // Returned as it stands when the endpoint list is empty; otherwise each failed fetch
    // overwrites it, so the caller sees the last one.
    std::string last_failure = "No update endpoint is configured";
    for (const std::string& endpoint : m_settings.endpoints) {
        auto text = m_fetch(endpoint, largest_feed);
        if (!text) {
            last_failure = "Could not fetch the update feed: " + text.error();
            continue;
        }
        auto feed = json::read_text<UpdateFeed>(*text);
        if (!feed) {
            return std::unexpected("The update feed is malformed: " + feed.error());
        }
        const auto order = compare_versions(feed->version, m_settings.current_version);
        if (!order) {
            return std::unexpected("The update feed names an invalid version: " + feed->version);
        }
        const auto platform = feed->platforms.find(m_settings.target);
        std::lock_guard lock(m_mutex);
        // The kept package may belong to an earlier release, so it is dropped before the stored
        // release changes. A download is needed again after this.
        m_verified_package.reset();
        if (*order != std::strong_ordering::greater || platform == feed->platforms.end()) {
            m_release.reset();
            return std::nullopt;
        }
        m_release = UpdateRelease{feed->version, feed->notes.value_or(""), feed->pub_date.value_or(""),
                                  platform->second.url, platform->second.signature};
        return m_release;
    }
    return std::unexpected(last_failure);
}

std::expected<void, std::string> Updater::download() {
    std::optional<UpdateRelease> release;
    {
        // The release is copied under the lock, so the long fetch can run without blocking other
        // calls.
        std::lock_guard lock(m_mutex);
        release = m_release;
    }
    if (!release) {
        return std::unexpected("Check for an update first");
    }
    // The key and the signature are parsed before the fetch, so a malformed one is reported
    // without downloading the package.
    const auto key = parse_minisign_public_key(m_settings.public_key);
    if (!key) {
        return std::unexpected(key.error());
    }
    const auto signature = parse_minisign_signature(release->signature);
    if (!signature) {
        return std::unexpected(signature.error());
    }
    auto package = m_fetch(release->url, largest_package);
    if (!package) {
        return std::unexpected("Could not download the update: " + package.error());
    }
    const auto verified = verify_minisign(
        std::span(reinterpret_cast<const std::uint8_t*>(package->data()), package->size()), *signature, *key);
    if (!verified) {
        return std::unexpected(verified.error());
    }
    std::lock_guard lock(m_mutex);
    m_verified_package = std::move(*package);
    return {};
}

std::expected<void, std::string> Updater::install() {
    // Held during the whole write, so another call cannot replace or clear the package while it is
    // being written.
    std::lock_guard lock(m_mutex);
    if (!m_verified_package) {
        return std::unexpected("Download a verified update first");
    }
    AtomicWriteOptions options;
    // Octal 0755 lets the owner write and everyone read and execute, which the new file needs in
    // order to run as a program.
    options.permissions = 0755;
    const auto written = write_file_atomically(m_settings.installed_program, *m_verified_package, options);
    // A failed write keeps the package and the release, so install can be called again without a
    // new download.
    if (!written) {
        return std::unexpected("Could not install the update: " + written.error().message());
    }
    // After success both are cleared, so another install needs a new check and download first.
    m_verified_package.reset();
    m_release.reset();
    return {};
}

}  // namespace zuvo::platform::shell
