/*
 * Serves and accepts media files for a test relay, checking the signed authorisation on each. A
 * download enters through the responder into answer, which notes the Range header, checks the
 * authorisation, finds the file and replies as the file's serving mode says. An upload enters
 * through take_upload, which stores the body under its SHA-256 name, where answer then finds it.
 * One mutex guards the files and both logs; stored files are immutable and shared, so replies are
 * built from them without the lock.
 */
#include "testing/relay/relay_media_store.hpp"

#include <algorithm>
#include <chrono>
#include <expected>
#include <nlohmann/json.hpp>

#include "core/crypto/event_signing.hpp"
#include "core/crypto/hashing.hpp"
#include "core/crypto/signed_event_record.hpp"
#include "core/json/json.hpp"
#include "core/text/base64.hpp"
#include "core/text/hex.hpp"

namespace zuvo::testing {
namespace {

// Both ends are inclusive, as in the HTTP header.
struct AskedRange {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
};

// "bytes=first-last" or "bytes=first-", as the client sends them; nothing for anything else.
std::optional<AskedRange> asked_range(const std::optional<std::string>& header, std::uint64_t size) {
    if (!header || !header->starts_with("bytes=")) {
        return std::nullopt;
    }
    const std::string rest = header->substr(6);
    const std::size_t dash = rest.find('-');
    // A dash in first place is the suffix form, such as "bytes=-500", which counts as no range.
    if (dash == std::string::npos || dash == 0) {
        return std::nullopt;
    }
    try {
        AskedRange range;
        range.first = std::stoull(rest.substr(0, dash));
        // With a size of 1000, "200-" gives 200 to 999, and "200-5000" is cut to the same. The
        // size must not be 0, or size - 1 would wrap around; answer sees to that.
        range.last = dash + 1 < rest.size() ? std::stoull(rest.substr(dash + 1)) : size - 1;
        range.last = std::min(range.last, size - 1);
        return range;
    } catch (...) {
        // std::stoull throws on text without a leading number and on overflow; both count as no
        // range.
        return std::nullopt;
    }
}

// The signed event of a "Nostr" authorisation header, its signature checked.
std::expected<crypto::SignedEvent, std::string> authorisation_event(const RecordedRequest& request) {
    const auto header = request.header("Authorization");
    if (!header || !header->starts_with("Nostr ")) {
        return std::unexpected("no Nostr authorisation");
    }
    // The 6 skips "Nostr " with its space.
    const auto decoded = text::base64_decode(std::string_view(*header).substr(6));
    if (!decoded) {
        return std::unexpected("authorisation is not base64");
    }
    auto value =
        json::parse(std::string_view(reinterpret_cast<const char*>(decoded->data()), decoded->size()));
    if (!value) {
        return std::unexpected("authorisation is not JSON");
    }
    auto event = json::read_value<crypto::SignedEvent>(*value);
    if (!event || !crypto::verify_signed_event(*event)) {
        return std::unexpected("authorisation does not verify");
    }
    return std::move(*event);
}

// The name suffix a community relay gives a file of this type: its subtype when short and plain.
std::string media_suffix(std::string_view content_type) {
    const std::size_t slash = content_type.find('/');
    if (slash == std::string_view::npos) {
        return "";
    }
    const std::string_view subtype = content_type.substr(slash + 1);
    // The one subtype whose suffix differs from its name.
    if (subtype == "jpeg") {
        return "jpg";
    }
    // "image/webp" gives "webp", but "image/svg+xml" gives no suffix because of the plus sign, nor
    // does a type with parameters after it. This keeps other characters out of names and URLs.
    const bool plain = !subtype.empty() && subtype.size() <= 8 && std::ranges::all_of(subtype, [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    });
    return plain ? std::string(subtype) : "";
}

ScriptedReply whole_file(const StoredMedia& media) {
    ScriptedReply reply = ScriptedReply::with_body(200, media.bytes, media.content_type);
    // The length stated to the client comes from the announced size and is not counted from the
    // bytes.
    reply.declared_length = media.announced_size;
    return reply;
}

}  // namespace

RelayMediaStore::RelayMediaStore(std::string server, std::string public_key)
    : m_server(std::move(server)), m_public_key(std::move(public_key)) {}

void RelayMediaStore::add(std::string name, StoredMedia media) {
    const std::lock_guard lock(m_mutex);
    // Adding a name again replaces its file, while a reply being built keeps the earlier one
    // through its own shared pointer.
    m_files[std::move(name)] = std::make_shared<const StoredMedia>(std::move(media));
}

RelayResponder RelayMediaStore::responder() {
    // Captures this, so the store must outlive the responder.
    return [this](const RecordedRequest& request) { return answer(request); };
}

// Returns the reason for refusing, or nothing when the request may pass.
std::optional<std::string> RelayMediaStore::authorisation_fault(const RecordedRequest& request) const {
    auto event = authorisation_event(request);
    if (!event) {
        return std::move(event.error());
    }
    if (event->kind != 24242 || event->content != "Get zuvo-media" || event->pubkey != m_public_key) {
        return "authorisation names another kind, content or key";
    }
    const auto now =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    const std::vector<crypto::Tag> expected_start = {{"t", "get"}, {"server", m_server}};
    // The three tags must come in exactly this order. The count is tested first, so the indexing
    // after it stays in range.
    if (event->tags.size() != 3 || event->tags[0] != expected_start[0] ||
        event->tags[1] != expected_start[1] || event->tags[2].size() != 2 ||
        event->tags[2][0] != "expiration") {
        return "authorisation tags are not t, server and expiration";
    }
    const long long expiry = std::stoll(event->tags[2][1]);
    // With now at 1000, expiries from 1000 to 1061 pass, while 999 and 1062 are refused.
    if (expiry < now || expiry > now + 61) {
        return "authorisation expiry is not within a minute";
    }
    return std::nullopt;
}

ScriptedReply RelayMediaStore::answer(const RecordedRequest& request) {
    const std::string_view target = request.target;
    {
        const std::lock_guard lock(m_mutex);
        // Noted before any check, so refused and unknown requests leave an entry too; "" stands
        // for a request without the header.
        m_ranges.push_back(request.header("Range").value_or(""));
    }
    if (request.method != "GET" || !target.starts_with("/media/")) {
        return ScriptedReply::with_body(404, "", "");
    }
    // Comes before the lookup, so an unauthorised request gets 401 whether or not the file exists.
    if (auto fault = authorisation_fault(request)) {
        const std::lock_guard lock(m_mutex);
        m_refusals.push_back(std::move(*fault));
        return ScriptedReply::with_body(401, "", "");
    }
    std::shared_ptr<const StoredMedia> stored;
    {
        const std::lock_guard lock(m_mutex);
        // The 7 is the length of "/media/": "/media/ab.jpg" looks up "ab.jpg".
        const auto found = m_files.find(target.substr(7));
        if (found == m_files.end()) {
            return ScriptedReply::with_body(404, "", "");
        }
        // Taking a share of the file lets the lock go before the reply is built.
        stored = found->second;
    }
    const StoredMedia& media = *stored;
    // The modes that return from the switch disregard the Range header; the two that break go on
    // to it.
    switch (media.serving) {
        case MediaServing::IgnoreRange:
            return whole_file(media);
        case MediaServing::HoldWhole: {
            ScriptedReply reply = ScriptedReply::hold_midway(media.bytes, media.held_after);
            reply.headers = {{"Content-Type", media.content_type}};
            return reply;
        }
        case MediaServing::StallWhole: {
            ScriptedReply reply = ScriptedReply::stall_after_head(media.bytes, media.held_after);
            reply.headers = {{"Content-Type", media.content_type}};
            return reply;
        }
        case MediaServing::CutWhole: {
            ScriptedReply reply = ScriptedReply::cut_midway(media.bytes, media.held_after);
            reply.headers = {{"Content-Type", media.content_type}};
            return reply;
        }
        case MediaServing::HonourRange:
        case MediaServing::WrongContentRange:
            break;
    }
    // An empty file has no last byte, so it is served whole without reading the header.
    const auto range =
        media.bytes.empty() ? std::nullopt : asked_range(request.header("Range"), media.bytes.size());
    if (!range) {
        return whole_file(media);
    }
    // Only the end of the range was cut to the size, so a start past the file shows up here.
    if (range->first >= media.bytes.size()) {
        return ScriptedReply::with_body(416, "", "");
    }
    // The + 1 is for the inclusive end: 200 to 299 is 100 bytes.
    ScriptedReply reply = ScriptedReply::with_body(
        206, media.bytes.substr(range->first, range->last - range->first + 1), media.content_type);
    // The wrong mode shifts only the stated start. For 200 to 299 of 1000 bytes the right bytes
    // are sent, but the header says "bytes 201-299/1000".
    const std::uint64_t stated_first =
        media.serving == MediaServing::WrongContentRange ? range->first + 1 : range->first;
    reply.headers.push_back({"Content-Range", "bytes " + std::to_string(stated_first) + "-" +
                                                  std::to_string(range->last) + "/" +
                                                  std::to_string(media.bytes.size())});
    return reply;
}

std::optional<std::string> RelayMediaStore::upload_authorisation_fault(const RecordedRequest& request,
                                                                       const std::string& digest) const {
    auto event = authorisation_event(request);
    if (!event) {
        return std::move(event.error());
    }
    if (event->kind != 24242 || event->content != "Upload attachment" || event->pubkey != m_public_key) {
        return "upload authorisation names another kind, content or key";
    }
    // The tag may stand anywhere among the event's tags but must be exactly these two elements.
    const crypto::Tag named = {"x", digest};
    if (std::ranges::find(event->tags, named) == event->tags.end()) {
        return "upload authorisation names another file";
    }
    return std::nullopt;
}

ScriptedReply RelayMediaStore::take_upload(const RecordedRequest& request, std::string_view origin) {
    const crypto::Digest digest = crypto::sha256(std::span<const std::uint8_t>(
        reinterpret_cast<const std::uint8_t*>(request.body.data()), request.body.size()));
    const std::string sha256 = text::hex_encode(digest);
    // A missing header compares unequal as well, so it also gets 400. This case is not added to
    // the refusals.
    if (request.header("X-SHA-256") != sha256) {
        return ScriptedReply::with_body(400, R"({"error":"the body does not match X-SHA-256"})");
    }
    // The digest passed on is the one computed from the body, so the signed event must name the
    // bytes that really came.
    if (auto fault = upload_authorisation_fault(request, sha256)) {
        const std::lock_guard lock(m_mutex);
        m_refusals.push_back(std::move(*fault));
        return ScriptedReply::with_body(401, R"({"error":"upload not authorised"})");
    }
    const std::string type = request.header("Content-Type").value_or("application/octet-stream");
    const std::string suffix = media_suffix(type);
    // An "image/jpeg" body is named by its digest plus ".jpg"; without a usable suffix the digest
    // stands alone. The same body and type sent again land on the same name.
    const std::string name = suffix.empty() ? sha256 : sha256 + "." + suffix;
    const nlohmann::json descriptor = {{"url", std::string(origin) + "/media/" + name},
                                       {"sha256", sha256},
                                       {"size", request.body.size()},
                                       {"type", type}};
    add(name, stored_media(request.body, type));
    return ScriptedReply::with_body(200, descriptor.dump());
}

std::optional<std::size_t> RelayMediaStore::stored_size(std::string_view digest) const {
    const auto file = stored_file(digest);
    return file ? std::optional(file->bytes.size()) : std::nullopt;
}

std::shared_ptr<const StoredMedia> RelayMediaStore::stored_file(std::string_view digest) const {
    const std::lock_guard lock(m_mutex);
    for (const auto& [name, media] : m_files) {
        // The digest must be the whole name or end at a dot: "ab" finds "ab" and "ab.jpg" but not
        // "abc.jpg".
        if (name.starts_with(digest) && (name.size() == digest.size() || name[digest.size()] == '.')) {
            return media;
        }
    }
    return nullptr;
}

std::vector<std::string> RelayMediaStore::refusals() const {
    const std::lock_guard lock(m_mutex);
    return m_refusals;
}

std::vector<std::string> RelayMediaStore::ranges_asked() const {
    const std::lock_guard lock(m_mutex);
    return m_ranges;
}

// Names have the same form as those of uploads, but the digest is of the seed and not of the
// file's content. The same seed gives the same name each time.
std::string media_file_name(std::string_view seed, std::string_view suffix) {
    const crypto::Digest digest = crypto::sha256(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(seed.data()), seed.size()));
    std::string name = text::hex_encode(digest);
    if (!suffix.empty()) {
        name.append(".").append(suffix);
    }
    return name;
}

// A xorshift generator with a fixed start, so the bytes depend on the length alone and a shorter
// result is a prefix of a longer one. The start must not be 0, since shifts and xors would keep it
// 0 and every byte would be zero.
std::string patterned_bytes(std::size_t length) {
    std::string bytes(length, '\0');
    std::uint32_t state = 2463534242u;
    for (char& byte : bytes) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state & 0xFF);
    }
    return bytes;
}

}  // namespace zuvo::testing
