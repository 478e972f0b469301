/*
 * Turns text into a Url with a byte-wise state machine, which also rewrites the path of an
 * existing Url. The input is first cleaned and made valid UTF-8. `run` then calls `step` for the
 * byte under `m_pointer`, and the handler of the current state writes to the Url, collects bytes
 * in `m_buffer` or picks the next state. A handler that leaves its byte to the next state moves
 * the pointer back by one, because the loop moves it forward again. States share `m_buffer`, so
 * one that finishes empties it unless the next state needs the contents.
 */
#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/text/ascii_case.hpp"
#include "core/text/utf8.hpp"
#include "core/url/percent_encoding.hpp"
#include "core/url/url.hpp"

namespace zuvo::url {

namespace {

// Lies outside 0 to 255, the range `current` gives for real bytes, so even a NUL byte in the input
// is not taken for the end.
constexpr int end_of_input = -1;

bool is_ascii_alpha(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
    return c >= '0' && c <= '9';
}
char ascii_lower(int c) {
    return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
}

// Segments are compared after percent-encoding, where a dot typed as `%2e` or `%2E` is still in
// that form and has to count as a dot.
bool is_single_dot_segment(std::string_view segment) {
    return segment == "." || text::equals_ignoring_ascii_case(segment, "%2e");
}

bool is_double_dot_segment(std::string_view segment) {
    return segment == ".." || text::equals_ignoring_ascii_case(segment, ".%2e") ||
           text::equals_ignoring_ascii_case(segment, "%2e.") ||
           text::equals_ignoring_ascii_case(segment, "%2e%2e");
}

bool is_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && (text[1] == ':' || text[1] == '|');
}

// The form stored in a path. `path` rewrites `C|` to `C:` before storing it, so checks on stored
// segments need only the colon.
bool is_normalized_windows_drive_letter(std::string_view text) {
    return text.size() == 2 && is_ascii_alpha(text[0]) && text[1] == ':';
}

// The letter has to be a whole segment: `C|/x` and `C|` match, but `C|x` does not, because its
// third byte is no delimiter.
bool starts_with_windows_drive_letter(std::string_view text) {
    if (text.size() < 2 || !is_windows_drive_letter(text.substr(0, 2))) {
        return false;
    }
    if (text.size() == 2) {
        return true;
    }
    const char third = text[2];
    return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Invalid UTF-8 becomes U+FFFD, as it would on the way into a string of scalar values.
std::string to_valid_utf8(std::string_view text) {
    std::string output;
    output.reserve(text.size());
    const char* position = text.data();
    const char* const end = text.data() + text.size();
    while (position < end) {
        // A length of 0 marks a byte that starts no valid sequence. Just that one byte is
        // replaced, so decoding resumes at the very next byte and two bad bytes in a row can give
        // two replacement characters.
        const std::size_t length = text::utf8_sequence_length(position, end);
        if (length == 0) {
            output += "\xEF\xBF\xBD";
            ++position;
            continue;
        }
        output.append(position, length);
        position += length;
    }
    return output;
}

std::string preprocess(std::string_view input) {
    // The cast matters where char is signed: bytes from 0x80 up would be negative there, and UTF-8
    // text at the edges would be trimmed along with spaces and control characters.
    while (!input.empty() && static_cast<unsigned char>(input.front()) <= 0x20) {
        input.remove_prefix(1);
    }
    while (!input.empty() && static_cast<unsigned char>(input.back()) <= 0x20) {
        input.remove_suffix(1);
    }
    std::string cleaned;
    cleaned.reserve(input.size());
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned.push_back(c);
        }
    }
    // Validation comes after the removal, so a UTF-8 sequence that was split by a line break is
    // judged as joined.
    return to_valid_utf8(cleaned);
}

}  // namespace

// The parser drops a port equal to this value. `file` is special but has no default port, so it
// gives nothing, as do unknown schemes.
std::optional<std::uint16_t> default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    if (scheme == "ftp") {
        return 21;
    }
    return std::nullopt;
}

// Expects a lowercase scheme, which is how the parser stores it. Special schemes treat a backslash
// like a slash, and all but `file` need a host that is not empty.
bool is_special_scheme(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
           scheme == "file";
}

enum class ParserState {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialRelativeOrAuthority,
    PathOrAuthority,
    Relative,
    RelativeSlash,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

// The basic URL parser, one state per step of the standard's state machine. Only the
// path-start override is supported, which is all the pathname setter needs.
class UrlParser {
public:
    // Keeps `base` as a pointer and `url` as a reference, so both have to outlive the parser. The
    // flags for "@", brackets and password are not reset by `run`, so a parser serves for one run.
    UrlParser(std::string input, const Url* base, Url& url, ParserState start, bool state_override)
        : m_input(std::move(input)),
          m_base(base),
          m_url(url),
          m_state(start),
          m_state_override(state_override) {}

    // Why the last run failed.
    [[nodiscard]] UrlFailure failure() const { return m_failure; }

    // The end of input is a step of its own, with `current` giving `end_of_input`, so that the
    // last state can store what it has buffered. A state that hands the end on moves the pointer
    // back below the size, and the loop goes round again for the next state.
    bool run() {
        for (m_pointer = 0;; ++m_pointer) {
            if (!step()) {
                return false;
            }
            // The comparison has to be signed. The pointer can be -1 after a state steps back from
            // the first byte, and as an unsigned number that would end the parse at once.
            if (m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) {
                return true;
            }
        }
    }

private:
    int current() const {
        if (m_pointer < 0 || m_pointer >= static_cast<std::ptrdiff_t>(m_input.size())) {
            return end_of_input;
        }
        return static_cast<unsigned char>(m_input[static_cast<std::size_t>(m_pointer)]);
    }

    // Looks past the current byte without consuming anything. With the pointer at -1 this is the
    // whole input.
    std::string_view remaining() const {
        const auto next = static_cast<std::size_t>(m_pointer + 1);
        return next >= m_input.size() ? std::string_view{} : std::string_view(m_input).substr(next);
    }

    std::string_view from_pointer() const {
        const auto start = static_cast<std::size_t>(std::max<std::ptrdiff_t>(m_pointer, 0));
        return start >= m_input.size() ? std::string_view{} : std::string_view(m_input).substr(start);
    }

    // Needs a pointer inside the input, so callers rule out `end_of_input` first.
    std::string_view current_byte() const {
        return std::string_view(m_input).substr(static_cast<std::size_t>(m_pointer), 1);
    }

    bool special() const { return is_special_scheme(m_url.m_scheme); }

    bool is_path_end(int c) const { return c == end_of_input || c == '/' || c == '?' || c == '#'; }

    void shorten_path() {
        if (m_url.m_scheme == "file" && m_url.m_path.size() == 1 &&
            is_normalized_windows_drive_letter(m_url.m_path[0])) {
            return;
        }
        if (!m_url.m_path.empty()) {
            m_url.m_path.pop_back();
        }
    }

    void copy_authority_from_base() {
        m_url.m_username = m_base->m_username;
        m_url.m_password = m_base->m_password;
        m_url.m_host = m_base->m_host;
        m_url.m_port = m_base->m_port;
    }

    bool step() {
        const int c = current();
        switch (m_state) {
            case ParserState::SchemeStart:
                return scheme_start(c);
            case ParserState::Scheme:
                return scheme(c);
            case ParserState::NoScheme:
                return no_scheme(c);
            case ParserState::SpecialRelativeOrAuthority:
                if (c == '/' && remaining().starts_with('/')) {
                    m_state = ParserState::SpecialAuthorityIgnoreSlashes;
                    ++m_pointer;
                } else {
                    m_state = ParserState::Relative;
                    --m_pointer;
                }
                return true;
            case ParserState::PathOrAuthority:
                if (c == '/') {
                    m_state = ParserState::Authority;
                } else {
                    m_state = ParserState::Path;
                    --m_pointer;
                }
                return true;
            case ParserState::Relative:
                relative(c);
                return true;
            case ParserState::RelativeSlash:
                relative_slash(c);
                return true;
            case ParserState::SpecialAuthoritySlashes:
                m_state = ParserState::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining().starts_with('/')) {
                    ++m_pointer;
                } else {
                    --m_pointer;
                }
                return true;
            case ParserState::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    m_state = ParserState::Authority;
                    --m_pointer;
                }
                return true;
            case ParserState::Authority:
                return authority(c);
            case ParserState::Host:
                return host(c);
            case ParserState::Port:
                return port(c);
            case ParserState::File:
                file(c);
                return true;
            case ParserState::FileSlash:
                file_slash(c);
                return true;
            case ParserState::FileHost:
                return file_host(c);
            case ParserState::PathStart:
                path_start(c);
                return true;
            case ParserState::Path:
                path(c);
                return true;
            case ParserState::OpaquePath:
                opaque_path(c);
                return true;
            case ParserState::Query:
                query(c);
                return true;
            case ParserState::Fragment:
                if (c != end_of_input) {
                    // Every change to this state sets `m_fragment` first, so the optional holds a
                    // value here.
                    append_percent_encoded(*m_url.m_fragment, current_byte(), EncodeSet::Fragment);
                }
                return true;
        }
        return false;
    }

    bool scheme_start(int c) {
        if (is_ascii_alpha(c)) {
            m_buffer.push_back(ascii_lower(c));
            m_state = ParserState::Scheme;
            return true;
        }
        m_state = ParserState::NoScheme;
        --m_pointer;
        return true;
    }

    bool scheme(int c) {
        if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
            m_buffer.push_back(ascii_lower(c));
            return true;
        }
        // Without a colon the text had no scheme after all. The buffer is dropped and the pointer
        // set to -1, so the loop restarts at the first byte: `path/to` is read again from its `p`
        // as a reference.
        if (c != ':') {
            m_buffer.clear();
            m_state = ParserState::NoScheme;
            m_pointer = -1;
            return true;
        }
        // The scheme has to be stored before the branches below, since `special` reads it from the
        // Url. The explicit clear is needed because a moved-from string has no guaranteed content.
        m_url.m_scheme = std::move(m_buffer);
        m_buffer.clear();
        if (m_url.m_scheme == "file") {
            m_state = ParserState::File;
        } else if (special() && m_base != nullptr && m_base->m_scheme == m_url.m_scheme) {
            m_state = ParserState::SpecialRelativeOrAuthority;
        } else if (special()) {
            m_state = ParserState::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
            m_state = ParserState::PathOrAuthority;
            ++m_pointer;
        } else {
            m_url.m_opaque_path = true;
            // `opaque_path` appends to entry 0, so that entry has to exist even when nothing
            // follows the colon.
            m_url.m_path.assign(1, std::string{});
            m_state = ParserState::OpaquePath;
        }
        return true;
    }

    bool no_scheme(int c) {
        // A base with an opaque path has no segments to resolve against, so it accepts only a
        // fragment: `#f` against `mailto:someone` gives `mailto:someone#f`, while `other` fails.
        if (m_base == nullptr || (m_base->m_opaque_path && c != '#')) {
            return fail(UrlFailure::RelativeUrlWithoutBase);
        }
        if (m_base->m_opaque_path) {
            m_url.m_scheme = m_base->m_scheme;
            m_url.m_opaque_path = true;
            m_url.m_path = m_base->m_path;
            m_url.m_query = m_base->m_query;
            m_url.m_fragment = std::string{};
            m_state = ParserState::Fragment;
            return true;
        }
        m_state = m_base->m_scheme == "file" ? ParserState::File : ParserState::Relative;
        --m_pointer;
        return true;
    }

    void relative(int c) {
        m_url.m_scheme = m_base->m_scheme;
        if (c == '/' || (special() && c == '\\')) {
            m_state = ParserState::RelativeSlash;
            return;
        }
        copy_authority_from_base();
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (!start_query_or_fragment(c) && c != end_of_input) {
            m_url.m_query.reset();
            shorten_path();
            m_state = ParserState::Path;
            --m_pointer;
        }
    }

    void relative_slash(int c) {
        if (special() && (c == '/' || c == '\\')) {
            m_state = ParserState::SpecialAuthorityIgnoreSlashes;
        } else if (c == '/') {
            m_state = ParserState::Authority;
        } else {
            copy_authority_from_base();
            m_state = ParserState::Path;
            --m_pointer;
        }
    }

    // Buffers bytes until it is known whether they are credentials or a host. An "@" proves the
    // buffered bytes to be credentials; a delimiter without one leaves them to the host state.
    bool authority(int c) {
        if (c == '@') {
            if (m_at_sign_seen) {
                // The earlier "@" was part of the credentials, so it is put back in encoded form:
                // `a@b@host` has the user name `a%40b`. The last "@" before the host is the one
                // that separates.
                m_buffer.insert(0, "%40");
            }
            m_at_sign_seen = true;
            for (const char byte : m_buffer) {
                // Only the first colon separates user name from password. Later ones belong to the
                // password, even when another "@" comes between, because the flag outlasts this
                // call.
                if (byte == ':' && !m_password_token_seen) {
                    m_password_token_seen = true;
                    continue;
                }
                std::string& target = m_password_token_seen ? m_url.m_password : m_url.m_username;
                append_percent_encoded(target, std::string_view(&byte, 1), EncodeSet::Userinfo);
            }
            m_buffer.clear();
            return true;
        }
        if (is_path_end(c) || (special() && c == '\\')) {
            if (m_at_sign_seen && m_buffer.empty()) {
                return fail(UrlFailure::EmptyHost);
            }
            // Goes back to just before the buffered bytes so that the host state reads them again.
            // With `host` buffered and the pointer at 12 on the slash, it becomes 7, and the
            // loop's step puts it at 8, on the `h`. This relies on the buffer holding exactly one
            // byte for each input byte since the last "@".
            m_pointer -= static_cast<std::ptrdiff_t>(m_buffer.size()) + 1;
            m_buffer.clear();
            m_state = ParserState::Host;
            return true;
        }
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }

    bool host(int c) {
        // Inside brackets a colon belongs to an IPv6 address: in `[::1]:80` only the last one
        // starts the port.
        if (c == ':' && !m_inside_brackets) {
            if (m_buffer.empty()) {
                return fail(UrlFailure::EmptyHost);
            }
            if (!set_host_from_buffer()) {
                return false;
            }
            m_state = ParserState::Port;
            return true;
        }
        if (is_path_end(c) || (special() && c == '\\')) {
            // The delimiter is left for the path-start state, which has to tell a slash from "?"
            // or "#".
            --m_pointer;
            if (special() && m_buffer.empty()) {
                return fail(UrlFailure::EmptyHost);
            }
            if (!set_host_from_buffer()) {
                return false;
            }
            m_state = ParserState::PathStart;
            return true;
        }
        if (c == '[') {
            m_inside_brackets = true;
        } else if (c == ']') {
            m_inside_brackets = false;
        }
        m_buffer.push_back(static_cast<char>(c));
        return true;
    }

    // Hands the buffer to the host parser and keeps the failure it names. The scheme has to be set
    // already, as it selects the host syntax. The buffer is emptied on success because the port
    // and path states collect in it next.
    bool set_host_from_buffer() {
        auto parsed = parse_host_reporting(m_buffer, special() ? HostSyntax::Special : HostSyntax::Opaque);
        if (!parsed) {
            return fail(parsed.error());
        }
        m_url.m_host = std::move(*parsed);
        m_buffer.clear();
        return true;
    }

    bool port(int c) {
        if (is_ascii_digit(c)) {
            m_buffer.push_back(static_cast<char>(c));
            return true;
        }
        if (!is_path_end(c) && !(special() && c == '\\')) {
            return fail(UrlFailure::InvalidPort);
        }
        if (!m_buffer.empty()) {
            std::uint32_t value = 0;
            for (const char digit : m_buffer) {
                value = value * 10 + static_cast<std::uint32_t>(digit - '0');
                // Checking after each digit keeps `value` from overflowing however many digits
                // follow: it is at most 65535 before a step, so at most 655359 after it. Leading
                // zeros do no harm.
                if (value > 65535) {
                    return fail(UrlFailure::InvalidPort);
                }
            }
            const auto number = static_cast<std::uint16_t>(value);
            if (default_port(m_url.m_scheme) == number) {
                m_url.m_port.reset();
            } else {
                m_url.m_port = number;
            }
            m_buffer.clear();
        }
        m_state = ParserState::PathStart;
        --m_pointer;
        return true;
    }

    void file(int c) {
        m_url.m_scheme = "file";
        m_url.m_host = Host{HostKind::Empty, {}};
        if (c == '/' || c == '\\') {
            m_state = ParserState::FileSlash;
            return;
        }
        if (m_base == nullptr || m_base->m_scheme != "file") {
            m_state = ParserState::Path;
            --m_pointer;
            return;
        }
        m_url.m_host = m_base->m_host;
        m_url.m_path = m_base->m_path;
        m_url.m_query = m_base->m_query;
        if (!start_query_or_fragment(c) && c != end_of_input) {
            m_url.m_query.reset();
            if (!starts_with_windows_drive_letter(from_pointer())) {
                shorten_path();
            } else {
                m_url.m_path.clear();
            }
            m_state = ParserState::Path;
            --m_pointer;
        }
    }

    void file_slash(int c) {
        if (c == '/' || c == '\\') {
            m_state = ParserState::FileHost;
            return;
        }
        if (m_base != nullptr && m_base->m_scheme == "file") {
            m_url.m_host = m_base->m_host;
            if (!starts_with_windows_drive_letter(from_pointer()) && !m_base->m_path.empty() &&
                is_normalized_windows_drive_letter(m_base->m_path[0])) {
                m_url.m_path.push_back(m_base->m_path[0]);
            }
        }
        m_state = ParserState::Path;
        --m_pointer;
    }

    bool file_host(int c) {
        if (!(is_path_end(c) || c == '\\')) {
            m_buffer.push_back(static_cast<char>(c));
            return true;
        }
        --m_pointer;
        if (is_windows_drive_letter(m_buffer)) {
            // The drive letter stays in the buffer and becomes the first path segment.
            m_state = ParserState::Path;
            return true;
        }
        if (m_buffer.empty()) {
            m_url.m_host = Host{HostKind::Empty, {}};
            m_state = ParserState::PathStart;
            return true;
        }
        if (!set_host_from_buffer()) {
            return false;
        }
        if (m_url.m_host->text == "localhost") {
            m_url.m_host = Host{HostKind::Empty, {}};
        }
        m_state = ParserState::PathStart;
        return true;
    }

    void path_start(int c) {
        if (special()) {
            m_state = ParserState::Path;
            if (c != '/' && c != '\\') {
                --m_pointer;
            }
        } else if (!m_state_override && c == '?') {
            m_url.m_query = std::string{};
            m_state = ParserState::Query;
        } else if (!m_state_override && c == '#') {
            m_url.m_fragment = std::string{};
            m_state = ParserState::Fragment;
        } else if (c != end_of_input) {
            m_state = ParserState::Path;
            if (c != '/') {
                --m_pointer;
            }
        } else if (m_state_override && !m_url.m_host) {
            m_url.m_path.emplace_back();
        }
    }

    // Collects one segment in encoded form and stores it at its delimiter. A dot segment that ends
    // the path leaves an empty segment, which keeps the final slash: `/a/b/..` gives `/a/`, while
    // `/a/../b` gives just `/b`.
    void path(int c) {
        const bool slash = c == '/' || (special() && c == '\\');
        const bool ends_segment = c == end_of_input || slash || (!m_state_override && (c == '?' || c == '#'));
        if (!ends_segment) {
            append_percent_encoded(m_buffer, current_byte(), EncodeSet::Path);
            return;
        }
        if (is_double_dot_segment(m_buffer)) {
            shorten_path();
            if (!slash) {
                m_url.m_path.emplace_back();
            }
        } else if (is_single_dot_segment(m_buffer)) {
            if (!slash) {
                m_url.m_path.emplace_back();
            }
        } else {
            // Only the first segment of a file path can be a drive letter, so a later `C|` keeps
            // its bar.
            if (m_url.m_scheme == "file" && m_url.m_path.empty() && is_windows_drive_letter(m_buffer)) {
                m_buffer[1] = ':';
            }
            m_url.m_path.push_back(m_buffer);
        }
        // Has to come before the change of state, because the query state collects in the same
        // buffer.
        m_buffer.clear();
        if (!m_state_override) {
            start_query_or_fragment(c);
        }
    }

    // A "?" starts the query and a "#" the fragment; answers whether `c` was either.
    bool start_query_or_fragment(int c) {
        if (c == '?') {
            m_url.m_query = std::string{};
            m_state = ParserState::Query;
            return true;
        }
        if (c == '#') {
            m_url.m_fragment = std::string{};
            m_state = ParserState::Fragment;
            return true;
        }
        return false;
    }

    void opaque_path(int c) {
        if (start_query_or_fragment(c)) {
            return;
        }
        if (c == ' ') {
            const std::string_view rest = remaining();
            // A space just before "?" or "#" is encoded, others stay: `mailto:a b ?q` gets the
            // path `a b%20`. A space at the very end cannot occur, as `preprocess` has trimmed it.
            m_url.m_path[0] += rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ";
        } else if (c != end_of_input) {
            append_percent_encoded(m_url.m_path[0], current_byte(), EncodeSet::C0Control);
        }
    }

    // The query is buffered and encoded in one go at its end. Special schemes use their own set,
    // which also encodes the apostrophe.
    void query(int c) {
        if (c == '#' || c == end_of_input) {
            append_percent_encoded(*m_url.m_query, m_buffer,
                                   special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
            m_buffer.clear();
            if (c == '#') {
                m_url.m_fragment = std::string{};
                m_state = ParserState::Fragment;
            }
            return;
        }
        m_buffer.push_back(static_cast<char>(c));
    }

    std::string m_input;
    const Url* m_base;
    Url& m_url;
    ParserState m_state;
    bool m_state_override;
    std::ptrdiff_t m_pointer = 0;
    std::string m_buffer;
    bool m_at_sign_seen = false;
    bool m_inside_brackets = false;
    bool m_password_token_seen = false;
    // A failure that no step names is a missing host, the only other way a parse ends early.
    UrlFailure m_failure = UrlFailure::EmptyHost;

    bool fail(UrlFailure failure) {
        m_failure = failure;
        return false;
    }
};

namespace {

std::expected<Url, UrlFailure> parse_with_base(std::string_view input, const Url* base) {
    // Checked on the raw input, before `preprocess` copies it.
    if (input.size() > std::numeric_limits<std::uint32_t>::max()) {
        return std::unexpected(UrlFailure::TooLong);
    }
    Url url;
    UrlParser parser(preprocess(input), base, url, ParserState::SchemeStart, false);
    if (!parser.run()) {
        // The partly filled Url is dropped here, so callers do not see the result of a failed
        // parse.
        return std::unexpected(parser.failure());
    }
    return url;
}

}  // namespace

std::expected<Url, std::string> Url::parse(std::string_view input) {
    auto url = parse_with_base(input, nullptr);
    if (!url) {
        return std::unexpected(std::string(invalid_url_error));
    }
    return std::move(*url);
}

std::expected<Url, std::string> Url::parse(std::string_view input, const Url& base) {
    auto url = parse_with_base(input, &base);
    if (!url) {
        return std::unexpected(std::string(invalid_url_error));
    }
    return std::move(*url);
}

std::expected<Url, UrlFailure> Url::parse_reporting(std::string_view input) {
    return parse_with_base(input, nullptr);
}

// Runs the parser on this Url itself, starting at the path. Unlike `parse` it does not trim, so a
// leading or trailing space ends up as `%20`.
void Url::set_pathname(std::string_view input) {
    if (m_opaque_path) {
        return;
    }
    // The path states only append to or shorten what is there, so old segments would otherwise
    // come before the new ones.
    m_path.clear();
    std::string cleaned;
    for (const char c : input) {
        if (c != '\t' && c != '\n' && c != '\r') {
            cleaned.push_back(c);
        }
    }
    UrlParser parser(to_valid_utf8(cleaned), nullptr, *this, ParserState::PathStart, true);
    // The result can be ignored: the run stays in the path-start and path states, and neither of
    // them fails.
    parser.run();
}

}  // namespace zuvo::url
