/*
 * Decodes a flat JSON object of strings into a map of secrets, in one forward pass without
 * building a general JSON tree. decode_credential_map checks the object's punctuation and calls
 * CredentialReader for each key and value; the reader keeps a single position that moves only
 * forward. Any departure from the expected form ends the whole decoding with the same error, so a
 * caller gets either the full map or none of it.
 */
#include "agent-controller/records/credential_map.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>

#include "core/text/hex.hpp"
#include "core/text/utf8.hpp"

namespace zuvo::agent_controller::records {
namespace {

// A small reader of its own, because the values are secrets: every string goes straight into a
// buffer that is wiped, never through a general JSON value or a std::string.
class CredentialReader {
public:
    // The reader keeps pointers into the text and does not copy it, so the text must outlive the
    // reader.
    explicit CredentialReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    void skip_white_space() {
        while (m_at < m_end && (*m_at == ' ' || *m_at == '\t' || *m_at == '\n' || *m_at == '\r')) {
            ++m_at;
        }
    }
    // Moves on only when the character matches, so a caller can try one character and then another
    // at the same place, as is done with '}' and ','.
    bool take(char expected) {
        if (m_at < m_end && *m_at == expected) {
            ++m_at;
            return true;
        }
        return false;
    }
    [[nodiscard]] bool at_end() const { return m_at == m_end; }

    // A JSON string after its opening quotation mark, decoded.
    std::optional<SecretBytes> read_string() {
        // Decoding never makes a string longer than its escaped form.
        SecretBytes buffer(static_cast<std::size_t>(m_end - m_at));
        std::size_t length = 0;
        while (m_at < m_end) {
            const char character = *m_at;
            if (character == '"') {
                ++m_at;
                // Only the decoded part is copied out, so the result has its exact size and not
                // that of the working buffer. An empty string gives zero bytes.
                return SecretBytes(buffer.bytes().first(length));
            }
            // JSON allows control characters only in escaped form. The cast matters where char is
            // signed, as bytes from 0x80 up would otherwise be negative and be refused here.
            if (static_cast<unsigned char>(character) < 0x20) {
                return std::nullopt;
            }
            if (character == '\\') {
                if (!read_escape(buffer, length)) {
                    return std::nullopt;
                }
                continue;
            }
            // A whole UTF-8 sequence is copied at once. A length of zero refuses the string, which
            // also keeps the loop from standing still.
            const std::size_t sequence = text::utf8_sequence_length(m_at, m_end);
            if (sequence == 0) {
                return std::nullopt;
            }
            std::copy_n(m_at, sequence, buffer.data() + length);
            length += sequence;
            m_at += sequence;
        }
        // The text ended before the closing quotation mark.
        return std::nullopt;
    }

private:
    bool read_escape(SecretBytes& buffer, std::size_t& length) {
        // Steps over the backslash, which read_string has seen but not consumed.
        ++m_at;
        if (m_at >= m_end) {
            return false;
        }
        const char kind = *m_at++;
        char simple = 0;
        switch (kind) {
            case '"':
            case '\\':
            case '/':
                simple = kind;
                break;
            case 'b':
                simple = '\b';
                break;
            case 'f':
                simple = '\f';
                break;
            case 'n':
                simple = '\n';
                break;
            case 'r':
                simple = '\r';
                break;
            case 't':
                simple = '\t';
                break;
            case 'u':
                return read_unicode_escape(buffer, length);
            default:
                return false;
        }
        buffer.data()[length++] = static_cast<std::uint8_t>(simple);
        return true;
    }

    std::optional<std::uint32_t> read_hex_quad() {
        // The length is checked once for all four digits, so the loop can read without looking at
        // the end again.
        if (m_end - m_at < 4) {
            return std::nullopt;
        }
        std::uint32_t value = 0;
        for (int index = 0; index < 4; ++index) {
            const int digit = text::hex_digit_value(*m_at++);
            if (digit < 0) {
                return std::nullopt;
            }
            // Each digit shifts the earlier ones up by four bits: "00e9" goes through 0, 0 and 0xE
            // to 0xE9.
            value = value << 4 | static_cast<std::uint32_t>(digit);
        }
        return value;
    }

    bool read_unicode_escape(SecretBytes& buffer, std::size_t& length) {
        auto unit = read_hex_quad();
        // A low surrogate has no meaning without a high one before it, so it is refused as the
        // first unit.
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF)) {
            return false;
        }
        std::uint32_t code_point = *unit;
        if (*unit >= 0xD800 && *unit <= 0xDBFF) {
            if (m_end - m_at < 2 || m_at[0] != '\\' || m_at[1] != 'u') {
                return false;
            }
            m_at += 2;
            const auto low = read_hex_quad();
            if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                return false;
            }
            code_point = 0x10000 + ((*unit - 0xD800) << 10) + (*low - 0xDC00);
        }
        std::uint8_t* out = buffer.data() + length;
        if (code_point < 0x80) {
            out[0] = static_cast<std::uint8_t>(code_point);
            length += 1;
        } else if (code_point < 0x800) {
            out[0] = static_cast<std::uint8_t>(0xC0 | code_point >> 6);
            out[1] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
            length += 2;
        } else if (code_point < 0x10000) {
            out[0] = static_cast<std::uint8_t>(0xE0 | code_point >> 12);
            out[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
            length += 3;
        } else {
            out[0] = static_cast<std::uint8_t>(0xF0 | code_point >> 18);
            out[1] = static_cast<std::uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
            out[2] = static_cast<std::uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
            out[3] = static_cast<std::uint8_t>(0x80 | (code_point & 0x3F));
            length += 4;
        }
        return true;
    }

    const char* m_at;
    const char* m_end;
};

// Every refusal gives this one text, so the message shows neither the place of the error nor any
// part of the credentials.
std::unexpected<std::string> malformed_credentials() {
    return std::unexpected(std::string(malformed_credential_text));
}

}  // namespace

std::expected<AgentCredentialMap, std::string> decode_credential_map(std::string_view text) {
    CredentialReader reader(text);
    reader.skip_white_space();
    if (!reader.take('{')) {
        return malformed_credentials();
    }
    AgentCredentialMap map;
    reader.skip_white_space();
    // An empty object is valid and gives an empty map.
    if (!reader.take('}')) {
        for (;;) {
            reader.skip_white_space();
            if (!reader.take('"')) {
                return malformed_credentials();
            }
            auto key = reader.read_string();
            reader.skip_white_space();
            if (!key || !reader.take(':')) {
                return malformed_credentials();
            }
            reader.skip_white_space();
            if (!reader.take('"')) {
                return malformed_credentials();
            }
            auto value = reader.read_string();
            if (!value) {
                return malformed_credentials();
            }
            if (!map.try_emplace(std::string(key->view()), std::move(*value)).second) {
                return malformed_credentials();
            }
            reader.skip_white_space();
            if (reader.take('}')) {
                break;
            }
            // After a comma the loop demands another quotation mark, so a trailing comma before
            // '}' is refused.
            if (!reader.take(',')) {
                return malformed_credentials();
            }
        }
    }
    reader.skip_white_space();
    // Anything but white space after the closing brace refuses the map, even though all its
    // entries were read.
    if (!reader.at_end()) {
        return malformed_credentials();
    }
    return map;
}

}  // namespace zuvo::agent_controller::records
