/*
 * Turns a pairing message into one JSON object in a string. `encode_pairing_message` first
 * reserves an upper bound from `room_for`, then writes the type tag and lets `write_fields` append
 * the members of whichever alternative the variant holds. Both writers append to the same string,
 * so the tag must come first: each later member brings its own leading comma. A `Complete` that
 * succeeded, for instance, becomes `{"type":"complete","success":true}`.
 */
#include <type_traits>

#include "core/json/writer.hpp"
#include "pairing/messages/pairing_message.hpp"

namespace zuvo::pairing {
namespace {

// Room for every field: an escape writes at most six bytes for one, and keys, tags and numbers
// take less than the fixed allowance.
std::size_t text_room(std::string_view text) {
    return 6 * text.size();
}

// An estimate on the high side only costs memory. One that is too low lets the string grow while
// it is being written, which leaves the old buffer, perhaps holding part of a code or payload,
// unwiped in freed memory. A new text field therefore has to be counted here as well as written in
// `write_fields`.
std::size_t room_for(const PairingMessage& message) {
    constexpr std::size_t fixed = 128;
    return fixed + std::visit(
                       [](const auto& alternative) -> std::size_t {
                           using Alternative = std::decay_t<decltype(alternative)>;
                           if constexpr (std::is_same_v<Alternative, Offer>) {
                               // An offer with a session id of 64 characters and no confirmation
                               // reserves 128 + 6 * 64 = 512 bytes.
                               return text_room(alternative.session_id) +
                                      text_room(alternative.confirmation.value_or(""));
                           } else if constexpr (std::is_same_v<Alternative, CodeSubmit>) {
                               return text_room(alternative.code.view()) + text_room(alternative.request_id);
                           } else if constexpr (std::is_same_v<Alternative, CodeRejected>) {
                               return text_room(alternative.request_id);
                           } else if constexpr (std::is_same_v<Alternative, SasConfirm>) {
                               return text_room(alternative.transcript_hash);
                           } else if constexpr (std::is_same_v<Alternative, Payload>) {
                               return text_room(alternative.payload.view());
                           } else {
                               // Reached by the alternatives without free text, whose tags,
                               // numbers and names fit in the fixed allowance.
                               return 0;
                           }
                       },
                       message);
}

class MessageWriter {
public:
    explicit MessageWriter(std::string& out) : m_writer(out) {}

    void text(std::string_view key, std::string_view value) {
        member(key);
        m_writer.write_string(value);
    }
    void number(std::string_view key, std::uint64_t value) {
        member(key);
        m_writer.write_unsigned(value);
    }
    void boolean(std::string_view key, bool value) {
        member(key);
        m_writer.write_boolean(value);
    }

private:
    // The comma is unconditional because the type tag already stands before the first member; used
    // on an empty object this would give invalid JSON.
    void member(std::string_view key) {
        m_writer.write_raw(',');
        m_writer.write_key(key);
    }

    json::Writer m_writer;
};

// An alternative without a branch, such as `DesktopCode`, compiles silently and adds nothing, so
// its object carries only the tag.
void write_fields(MessageWriter& writer, const PairingMessage& message) {
    std::visit(
        [&writer](const auto& alternative) {
            using Alternative = std::decay_t<decltype(alternative)>;
            if constexpr (std::is_same_v<Alternative, Offer>) {
                writer.text("session_id", alternative.session_id);
                writer.number("version", alternative.version);
                // An absent confirmation leaves the key out altogether instead of writing a null.
                if (alternative.confirmation) {
                    writer.text("confirmation", *alternative.confirmation);
                }
            } else if constexpr (std::is_same_v<Alternative, CodeSubmit>) {
                writer.text("code", alternative.code.view());
                writer.text("request_id", alternative.request_id);
            } else if constexpr (std::is_same_v<Alternative, CodeRejected>) {
                writer.text("request_id", alternative.request_id);
                writer.number("remaining_attempts", alternative.remaining_attempts);
            } else if constexpr (std::is_same_v<Alternative, SasConfirm>) {
                writer.text("transcript_hash", alternative.transcript_hash);
            } else if constexpr (std::is_same_v<Alternative, Payload>) {
                writer.text("payload_type", payload_type_name(alternative.payload_type));
                writer.text("payload", alternative.payload.view());
            } else if constexpr (std::is_same_v<Alternative, Complete>) {
                writer.boolean("success", alternative.success);
            } else if constexpr (std::is_same_v<Alternative, Abort>) {
                writer.text("reason", abort_reason_name(alternative.reason));
            }
        },
        message);
}

}  // namespace

std::string encode_pairing_message(const PairingMessage& message) {
    std::string out;
    out.reserve(room_for(message));
    json::Writer tag(out);
    out.push_back('{');
    tag.write_key("type");
    tag.write_string(message_type_name(message));
    MessageWriter fields(out);
    write_fields(fields, message);
    out.push_back('}');
    return out;
}

}  // namespace zuvo::pairing
