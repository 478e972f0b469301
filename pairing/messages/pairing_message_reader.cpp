/*
 * Reads a pairing message in two passes over the same text. The first checks the syntax of the
 * whole text and finds "type", which may stand anywhere among the members; its position in the
 * name table selects a set of field rules. The second walks the object again and lets the matching
 * rule read each known field into a message that starts with its default values. Both passes share
 * one member walk, and errors travel back as text, the first one ending the read. The second pass
 * leans on the first for sound syntax, bounded nesting and nothing after the object.
 */
#include <array>
#include <limits>
#include <optional>

#include "core/json/text_reader.hpp"
#include "pairing/messages/pairing_message.hpp"
#include "pairing/messages/wire_names.hpp"

namespace zuvo::pairing {
namespace {

using json::TextReader;
using Refusal = std::unexpected<std::string>;

std::string quoted(std::string_view key) {
    return "`" + std::string(key) + "`";
}

// Passes over a member's value within the nesting budget. A string, which may be a secret field,
// is read into a buffer reserved for the longest string the text can hold and then wiped, rather
// than into the reader's own scratch space.
bool skip_member_value(TextReader& reader, std::size_t input_size) {
    // The first pass brings every member but "type" through here, the code and the account payload
    // included, because it does not yet know which fields are secret.
    if (reader.peek() != '"') {
        return reader.skip_value_within_budget();
    }
    std::string value;
    value.reserve(input_size);
    const bool read = reader.read_string(value);
    // Wiped before the outcome is returned, so a string that breaks off halfway is cleared as
    // well.
    wipe_string(value);
    return read;
}

// Walks the members of the object that starts here, handing each key to `visit`, which reads the
// member's value; stops at the first refusal.
template <class Visit>
std::expected<void, std::string> walk_members(TextReader& reader, Visit visit) {
    // `visit` has to consume exactly one value on success, since the next step expects the reader
    // to stand right behind it. An empty object ends the walk successfully without a visit.
    if (!reader.begin_object()) {
        return Refusal(reader.error_text());
    }
    bool first = true;
    std::string_view key;
    while (true) {
        const TextReader::Step step = reader.object_step(first, key);
        if (step == TextReader::Step::Failed) {
            return Refusal(reader.error_text());
        }
        if (step == TextReader::Step::End) {
            return {};
        }
        if (auto visited = visit(key); !visited) {
            return visited;
        }
    }
}

// The first pass: the whole text is one object, well-formed within the nesting budget, with one
// "type" that names an alternative. Answers the alternative's index.
std::expected<std::size_t, std::string> find_message_type(std::string_view text) {
    TextReader reader(text);
    // Text that is no object is still read through, so that broken JSON gets the reader's syntax
    // error: "[1" is reported as malformed, "[1]" as not being an object.
    if (reader.peek() != '{') {
        if (!reader.skip_value()) {
            return Refusal(reader.error_text());
        }
        return Refusal("the message is not a JSON object");
    }
    // Empty until the member is met, which distinguishes a missing "type" from one holding an
    // empty string and reveals a second one.
    std::optional<std::string> type;
    const auto walked = walk_members(reader, [&](std::string_view key) -> std::expected<void, std::string> {
        if (key != "type") {
            if (!skip_member_value(reader, text.size())) {
                return Refusal(reader.error_text());
            }
            return {};
        }
        // Refused instead of letting one of the two win, so that the choice of message never
        // depends on member order.
        if (type) {
            return Refusal("repeated member \"type\"");
        }
        if (reader.peek() != '"') {
            return Refusal("\"type\" is not a string");
        }
        std::string name;
        if (!reader.read_string(name)) {
            return Refusal(reader.error_text());
        }
        type = std::move(name);
        return {};
    });
    if (!walked) {
        return Refusal(walked.error());
    }
    // The walk stops at the closing brace; this makes sure that nothing but the one object was in
    // the text.
    if (!reader.finish()) {
        return Refusal("characters after the message: " + reader.error_text());
    }
    if (!type) {
        return Refusal("missing member \"type\"");
    }
    // The position found here is used as the alternative's index, so the table has to keep the
    // order of the variant.
    for (std::size_t index = 0; index < message_type_names.size(); ++index) {
        if (*type == message_type_names[index]) {
            return index;
        }
    }
    return Refusal("\"type\" names no message: " + *type);
}

// Reads the fields of one alternative in the second pass, where the syntax is known to be sound.
class FieldReader {
public:
    // Keeps a reference to the reader that the member walk advances, so each method starts at the
    // current member's value and the reader has to outlive this object.
    explicit FieldReader(TextReader& reader, std::size_t input_size)
        : m_reader(reader), m_input_size(input_size) {}

    // The first character is tested beforehand so that a number or an object in this place gives
    // an error naming the field.
    std::expected<void, std::string> text(std::string_view key, std::string& value) {
        if (m_reader.peek() != '"') {
            return wrong_type(key, "a string");
        }
        return read_string(value);
    }

    std::expected<void, std::string> secret(std::string_view key, SecretBytes& value) {
        if (m_reader.peek() != '"') {
            return wrong_type(key, "a string");
        }
        // Reserved for the longest string the text can hold, so that reading never reallocates
        // and leaves no copy of the secret behind.
        std::string read;
        read.reserve(m_input_size);
        const auto outcome = read_string(read);
        // The copy is made and the buffer wiped whatever the outcome, so there is no path on which
        // the text stays in `read`.
        value = SecretBytes(read);
        wipe_string(read);
        return outcome;
    }

    std::expected<void, std::string> optional_text(std::string_view key, std::optional<std::string>& value) {
        // In sound JSON only null begins with 'n'. It counts as absent, so "confirmation": null
        // and no such member give the same message.
        if (m_reader.peek() == 'n') {
            value.reset();
            return skip();
        }
        // Creates the string that `text` fills; when reading fails it stays set, but the message
        // is then discarded.
        value.emplace();
        return text(key, *value);
    }

    template <class Integer>
    std::expected<void, std::string> integer(std::string_view key, Integer& value) {
        const int next = m_reader.peek();
        // A minus sign is let through so that a negative number reaches the range message below,
        // which tells the sender more than a wrong type.
        if (next != '-' && (next < '0' || next > '9')) {
            return wrong_type(key, "an integer");
        }
        json::Number number;
        if (!m_reader.read_number(number)) {
            return Refusal(m_reader.error_text());
        }
        constexpr std::uint64_t maximum = std::numeric_limits<Integer>::max();
        // Checked before the cast, which would otherwise cut the value silently: 256 remaining
        // attempts in an 8-bit field would become 0. Here it is refused with the range 0 to 255.
        if (number.kind != json::Number::Kind::Unsigned || number.unsigned_value > maximum) {
            return Refusal(quoted(key) + " must be an integer from 0 to " + std::to_string(maximum) +
                           " without fraction or exponent");
        }
        value = static_cast<Integer>(number.unsigned_value);
        return {};
    }

    std::expected<void, std::string> boolean(std::string_view key, bool& value) {
        const int next = m_reader.peek();
        if (next != 't' && next != 'f') {
            return wrong_type(key, "a boolean");
        }
        if (!m_reader.read_boolean(value)) {
            return Refusal(m_reader.error_text());
        }
        return {};
    }

    std::expected<void, std::string> payload_type(std::string_view key, PayloadType& value) {
        std::string name;
        if (auto read = text(key, name); !read) {
            return read;
        }
        // The types are listed by hand, so a new one is refused until it is added here. An unknown
        // name is an error, unlike an unknown abort reason.
        for (const PayloadType type :
             {PayloadType::Nsec, PayloadType::Bunker, PayloadType::Connect, PayloadType::Custom}) {
            if (name == payload_type_name(type)) {
                value = type;
                return {};
            }
        }
        return Refusal(quoted(key) + " is not a payload type: " + name);
    }

    std::expected<void, std::string> abort_reason(std::string_view key, AbortReason& value) {
        std::string name;
        if (auto read = text(key, name); !read) {
            return read;
        }
        // Set before the search so that an unfamiliar text leaves `Unknown`, and the abort still
        // arrives. A value that is not a string is refused all the same.
        value = AbortReason::Unknown;
        for (const AbortReason reason : {AbortReason::SasMismatch, AbortReason::UserDenied,
                                         AbortReason::Timeout, AbortReason::ProtocolError}) {
            if (name == abort_reason_name(reason)) {
                value = reason;
            }
        }
        return {};
    }

    // Needs no nesting budget of its own: the first pass has already walked the same text within
    // it.
    std::expected<void, std::string> skip() {
        if (!m_reader.skip_value()) {
            return Refusal(m_reader.error_text());
        }
        return {};
    }

private:
    std::expected<void, std::string> read_string(std::string& value) {
        if (!m_reader.read_string(value)) {
            return Refusal(m_reader.error_text());
        }
        return {};
    }

    static std::expected<void, std::string> wrong_type(std::string_view key, std::string_view expected) {
        return Refusal(quoted(key) + " must be " + std::string(expected));
    }

    TextReader& m_reader;
    std::size_t m_input_size;
};

// One field of an alternative: its key, whether it is required, and how its value is read.
template <class Message>
struct FieldRule {
    std::string_view key;
    bool required;
    // A plain function pointer, which a lambda without captures converts to; this lets the rule
    // tables be compile-time constants.
    std::expected<void, std::string> (*read)(FieldReader&, Message&);
};

// `Count` comes from the rule table, so the table alone decides which fields a message has. The
// result is either a complete message or an error, never a partly filled one.
template <class Message, std::size_t Count>
std::expected<PairingMessage, std::string> read_fields(std::string_view text,
                                                       const std::array<FieldRule<Message>, Count>& rules) {
    // The defaults of the type stand for optional fields that do not occur: an offer without
    // "version" keeps version 1.
    Message message;
    std::array<bool, Count> seen{};
    TextReader reader(text);
    FieldReader fields(reader, text.size());
    const auto walked = walk_members(reader, [&](std::string_view key) -> std::expected<void, std::string> {
        // Ends at `Count` when no rule has this key. The value is then passed over, so a peer may
        // send additional members without being refused.
        std::size_t rule = 0;
        while (rule < Count && rules[rule].key != key) {
            ++rule;
        }
        if (rule == Count) {
            return fields.skip();
        }
        // Only keys with a rule are held to one occurrence; unknown members may repeat.
        if (seen[rule]) {
            return Refusal("repeated field " + quoted(rules[rule].key));
        }
        seen[rule] = true;
        return rules[rule].read(fields, message);
    });
    if (!walked) {
        return Refusal(walked.error());
    }
    // Can only be judged after the whole object was walked, because members come in any order.
    // When several are missing, the first in table order is named.
    for (std::size_t rule = 0; rule < Count; ++rule) {
        if (rules[rule].required && !seen[rule]) {
            return Refusal("missing field " + quoted(rules[rule].key));
        }
    }
    return message;
}

// The "type" member itself is passed over like an unknown key: the first pass read it.
constexpr std::array<FieldRule<Offer>, 3> offer_rules = {{
    {"session_id", true,
     [](FieldReader& reader, Offer& offer) { return reader.text("session_id", offer.session_id); }},
    {"version", false,
     [](FieldReader& reader, Offer& offer) { return reader.integer("version", offer.version); }},
    {"confirmation", false,
     [](FieldReader& reader, Offer& offer) {
         return reader.optional_text("confirmation", offer.confirmation);
     }},
}};
// With no rules every member is passed over, so the tag alone makes this message.
constexpr std::array<FieldRule<DesktopCode>, 0> desktop_code_rules = {};
// The code is read through `secret` and the request id through `text`, so only the code gets the
// reserved and wiped buffer.
constexpr std::array<FieldRule<CodeSubmit>, 2> code_submit_rules = {{
    {"code", true,
     [](FieldReader& reader, CodeSubmit& submit) { return reader.secret("code", submit.code); }},
    {"request_id", true,
     [](FieldReader& reader, CodeSubmit& submit) { return reader.text("request_id", submit.request_id); }},
}};
// Both fields are required, so a rejection that leaves out the remaining attempts is refused and
// does not read as the default of 0.
constexpr std::array<FieldRule<CodeRejected>, 2> code_rejected_rules = {{
    {"request_id", true,
     [](FieldReader& reader, CodeRejected& rejected) {
         return reader.text("request_id", rejected.request_id);
     }},
    {"remaining_attempts", true,
     [](FieldReader& reader, CodeRejected& rejected) {
         return reader.integer("remaining_attempts", rejected.remaining_attempts);
     }},
}};
constexpr std::array<FieldRule<SasConfirm>, 1> sas_confirm_rules = {{
    {"transcript_hash", true,
     [](FieldReader& reader, SasConfirm& confirm) {
         return reader.text("transcript_hash", confirm.transcript_hash);
     }},
}};
// The members may come in either order: the payload is stored as bytes without regard to its type.
constexpr std::array<FieldRule<Payload>, 2> payload_rules = {{
    {"payload_type", true,
     [](FieldReader& reader, Payload& payload) {
         return reader.payload_type("payload_type", payload.payload_type);
     }},
    {"payload", true,
     [](FieldReader& reader, Payload& payload) { return reader.secret("payload", payload.payload); }},
}};
// Required although the field has a default, so a missing "success" is an error and not a silent
// false.
constexpr std::array<FieldRule<Complete>, 1> complete_rules = {{
    {"success", true,
     [](FieldReader& reader, Complete& complete) { return reader.boolean("success", complete.success); }},
}};
constexpr std::array<FieldRule<Abort>, 1> abort_rules = {{
    {"reason", true,
     [](FieldReader& reader, Abort& abort) { return reader.abort_reason("reason", abort.reason); }},
}};

}  // namespace

std::expected<PairingMessage, std::string> decode_pairing_message(std::string_view text) {
    const auto type = find_message_type(text);
    if (!type) {
        return Refusal(type.error());
    }
    // The case numbers are the positions of the alternatives in `PairingMessage`: 0 is `Offer`, 5
    // is `Payload`, and 7, `Abort`, is left to the default. A new alternative needs a case of its
    // own, or its text would be read by the abort rules.
    switch (*type) {
        case 0:
            return read_fields(text, offer_rules);
        case 1:
            return read_fields(text, desktop_code_rules);
        case 2:
            return read_fields(text, code_submit_rules);
        case 3:
            return read_fields(text, code_rejected_rules);
        case 4:
            return read_fields(text, sas_confirm_rules);
        case 5:
            return read_fields(text, payload_rules);
        case 6:
            return read_fields(text, complete_rules);
        default:
            return read_fields(text, abort_rules);
    }
}

}  // namespace zuvo::pairing
