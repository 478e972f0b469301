#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/relay/test_relay.hpp"

namespace zuvo::testing {

// How the store answers the requests for one file.
enum class MediaServing {
    // 206 with the asked range (or 200 with the whole file when no range is asked).
    HonourRange,
    // 200 with the whole file, whatever range is asked.
    IgnoreRange,
    // 206 with the asked bytes under a Content-Range that starts one byte late.
    WrongContentRange,
    // 200 with the whole file: the first `held_after` bytes at once, the rest once the relay's
    // held replies are released.
    HoldWhole,
    // 200 announcing the whole file, `held_after` bytes of it, then nothing more.
    StallWhole,
    // 200 announcing the whole file, `held_after` bytes of it, then the connection closes.
    CutWhole,
};

struct StoredMedia {
    std::string bytes;
    // Sent as Content-Type when not empty.
    std::string content_type;
    MediaServing serving = MediaServing::HonourRange;
    std::size_t held_after = 0;
    // Announced as Content-Length instead of the real size, with the real bytes sent (so a
    // huge file can be announced without being held).
    std::optional<std::uint64_t> announced_size;
};

inline StoredMedia stored_media(std::string bytes, std::string content_type,
                                MediaServing serving = MediaServing::HonourRange,
                                std::size_t held_after = 0) {
    StoredMedia media;
    media.bytes = std::move(bytes);
    media.content_type = std::move(content_type);
    media.serving = serving;
    media.held_after = held_after;
    return media;
}

// The media files of a test relay under "/media/<name>", answered as a community relay does:
// only to a GET that carries a valid media authorisation (a kind 24242 event of the expected
// key, content "Get zuvo-media", tags t "get", server the relay's host and port, and an expiry
// at most a minute ahead, correctly signed), else 401; 404 for an unknown name. Plug it in with
// `relay.set_responder(store.responder())`. Safe from any thread.
class RelayMediaStore {
public:
    // `server` is the host and port the authorisation must name ("127.0.0.1:<port>").
    RelayMediaStore(std::string server, std::string public_key);

    // `name` is the file's name after "/media/" (digest and optional suffix).
    void add(std::string name, StoredMedia media);
    // A PUT of "/upload" as a community relay takes it: the body is kept under its own SHA-256
    // (and a suffix from its type) when the request's "X-SHA-256" names that digest and its
    // authorisation is the expected key's "Upload attachment" event naming it too; the answer
    // describes the stored file, its "url" under `origin`.
    ScriptedReply take_upload(const RecordedRequest& request, std::string_view origin);
    // The size of the file stored under this digest, with any suffix.
    std::optional<std::size_t> stored_size(std::string_view digest) const;
    // The file stored under this digest, with any suffix; null when there is none.
    std::shared_ptr<const StoredMedia> stored_file(std::string_view digest) const;
    RelayResponder responder();
    ScriptedReply answer(const RecordedRequest& request);

    // Why requests were refused with 401, in order.
    std::vector<std::string> refusals() const;
    // The Range header of each media request, in order ("" for none).
    std::vector<std::string> ranges_asked() const;

private:
    std::optional<std::string> authorisation_fault(const RecordedRequest& request) const;
    std::optional<std::string> upload_authorisation_fault(const RecordedRequest& request,
                                                          const std::string& digest) const;

    std::string m_server;
    std::string m_public_key;
    mutable std::mutex m_mutex;
    // Shared, so that answering a range copies only that range, not the whole file.
    std::map<std::string, std::shared_ptr<const StoredMedia>, std::less<>> m_files;
    std::vector<std::string> m_refusals;
    std::vector<std::string> m_ranges;
};

// A "/media/" name for a test file: a digest-shaped name made from `seed`, and the suffix.
std::string media_file_name(std::string_view seed, std::string_view suffix = "");

// Bytes of a given length whose every offset can be told from its neighbours' (a pattern that
// does not repeat within 1 MiB).
std::string patterned_bytes(std::size_t length);

}  // namespace zuvo::testing
