#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/crypto/event.hpp"
#include "core/crypto/keys.hpp"
#include "core/crypto/nip19.hpp"
#include "core/json/json.hpp"

namespace zuvo::plugin_manager::records {

inline constexpr std::string_view invalid_event_id_text = "invalid event ID";
inline constexpr std::string_view invalid_public_key_text = "invalid public key";
inline constexpr std::string_view invalid_signature_text = "invalid signature";
inline constexpr std::string_view empty_tag_text = "empty tag";

// The id of the signed event, read from any notation an event id is given in.
struct ReleaseEventId {
    crypto::EventId bytes{};
    friend bool operator==(const ReleaseEventId&, const ReleaseEventId&) = default;
};

// The signer's x-only key, read from any notation a public key is given in.
struct ReleasePublicKey {
    crypto::PublicKey bytes{};
    friend bool operator==(const ReleasePublicKey&, const ReleasePublicKey&) = default;
};

struct ReleaseSignature {
    std::array<std::uint8_t, 64> bytes{};
    friend bool operator==(const ReleaseSignature&, const ReleaseSignature&) = default;
};

// The tags of the event; every tag holds at least one text.
struct ReleaseTags {
    std::vector<crypto::Tag> list;
    friend bool operator==(const ReleaseTags&, const ReleaseTags&) = default;
};

// The signature of one artifact: a Nostr event whose tags name the artifact's digest. Keys beyond
// the seven are skipped, so events that carry relay hints or other extras still read.
struct ReleaseEvent {
    ReleaseEventId id;
    ReleasePublicKey pubkey;
    std::uint64_t created_at = 0;
    std::uint16_t kind = 0;
    ReleaseTags tags;
    std::string content;
    ReleaseSignature sig;

    friend bool operator==(const ReleaseEvent&, const ReleaseEvent&) = default;

    static constexpr auto json_description = json::record(
        "ReleaseEvent", json::field("id", &ReleaseEvent::id), json::field("pubkey", &ReleaseEvent::pubkey),
        json::field("created_at", &ReleaseEvent::created_at), json::field("kind", &ReleaseEvent::kind),
        json::field("tags", &ReleaseEvent::tags), json::field("content", &ReleaseEvent::content),
        json::field("sig", &ReleaseEvent::sig));
};

namespace detail {

// Reads a string and hands it to `take`, which answers whether it held a usable notation.
template <class Take>
bool read_notation(json::TextReader& reader, std::string_view refusal, Take&& take) {
    if (reader.peek() != '"') {
        return reader.refuse_unexpected("a string");
    }
    std::string text;
    if (!reader.read_string(text)) {
        return false;
    }
    return take(text) || reader.fail(std::string(refusal));
}

bool take_signature_hex(std::string_view text, std::array<std::uint8_t, 64>& out);
void write_hex(json::Writer& writer, std::span<const std::uint8_t> bytes);

}  // namespace detail

}  // namespace zuvo::plugin_manager::records

namespace zuvo::json {

template <>
struct Codec<plugin_manager::records::ReleaseEventId> {
    static bool read(TextReader& reader, plugin_manager::records::ReleaseEventId& out) {
        return plugin_manager::records::detail::read_notation(
            reader, plugin_manager::records::invalid_event_id_text, [&](std::string_view text) {
                const auto id = crypto::parse_event_id_notation(text);
                if (id) {
                    out.bytes = *id;
                }
                return id.has_value();
            });
    }
    static void write(Writer& writer, const plugin_manager::records::ReleaseEventId& value) {
        plugin_manager::records::detail::write_hex(writer, value.bytes);
    }
};

template <>
struct Codec<plugin_manager::records::ReleasePublicKey> {
    static bool read(TextReader& reader, plugin_manager::records::ReleasePublicKey& out) {
        return plugin_manager::records::detail::read_notation(
            reader, plugin_manager::records::invalid_public_key_text, [&](std::string_view text) {
                const auto key = crypto::parse_public_key_notation(text);
                if (key) {
                    out.bytes = *key;
                }
                return key.has_value();
            });
    }
    static void write(Writer& writer, const plugin_manager::records::ReleasePublicKey& value) {
        plugin_manager::records::detail::write_hex(writer, value.bytes);
    }
};

template <>
struct Codec<plugin_manager::records::ReleaseSignature> {
    static bool read(TextReader& reader, plugin_manager::records::ReleaseSignature& out) {
        return plugin_manager::records::detail::read_notation(
            reader, plugin_manager::records::invalid_signature_text, [&](std::string_view text) {
                return plugin_manager::records::detail::take_signature_hex(text, out.bytes);
            });
    }
    static void write(Writer& writer, const plugin_manager::records::ReleaseSignature& value) {
        plugin_manager::records::detail::write_hex(writer, value.bytes);
    }
};

template <>
struct Codec<plugin_manager::records::ReleaseTags> {
    // Each tag is checked as soon as it closes, so the fault points at the empty tag.
    static bool read(TextReader& reader, plugin_manager::records::ReleaseTags& out) {
        out.list.clear();
        return read_array_items(reader, "a sequence", [&] {
            crypto::Tag& tag = out.list.emplace_back();
            if (!Codec<crypto::Tag>::read(reader, tag)) {
                return false;
            }
            if (tag.empty()) {
                return reader.fail(std::string(plugin_manager::records::empty_tag_text));
            }
            return true;
        });
    }
    static void write(Writer& writer, const plugin_manager::records::ReleaseTags& value) {
        Codec<std::vector<crypto::Tag>>::write(writer, value.list);
    }
};

}  // namespace zuvo::json
