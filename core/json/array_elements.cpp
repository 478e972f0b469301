/*
 * Runs the text through a state machine one byte at a time, where `m_place` decides which bytes
 * may come next. An element's bytes are not copied singly: `m_run_start` and `m_at` mark a run in
 * the current piece, which is appended to `m_text` when the element or the piece ends. An element
 * cut between two pieces therefore goes on from the start of the next one. Once a byte or the
 * callback is refused, the state is Failed and stays so.
 */
#include "core/json/array_elements.hpp"

namespace zuvo::json {
namespace {

// As the strict reader: the array itself and what is open inside one element.
constexpr std::size_t most_open = 127;

bool is_white_space(char byte) {
    return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

}  // namespace

bool ArrayElements::take(std::string_view piece) {
    if (m_place == Place::Failed) {
        return false;
    }
    m_piece = piece;
    m_run_start = 0;
    for (m_at = 0; m_at < piece.size(); ++m_at) {
        if (!take_byte(piece[m_at])) {
            return fail();
        }
    }
    // The piece is only a view that may end with this call, so the open run is saved now; with
    // `[12` and then `3]`, `12` waits in `m_text`.
    if (m_place == Place::InElement) {
        m_text.append(piece.substr(m_run_start));
    }
    return true;
}

bool ArrayElements::finish() {
    return m_place == Place::AfterArray;
}

bool ArrayElements::take_byte(char byte) {
    switch (m_place) {
        case Place::BeforeArray:
            if (byte == '[') {
                m_place = Place::AfterOpening;
                return true;
            }
            return is_white_space(byte);
        case Place::AfterOpening:
            if (byte == ']') {
                m_place = Place::AfterArray;
                return true;
            }
            return is_white_space(byte) || start_element(byte);
        case Place::AfterComma:
            return is_white_space(byte) || start_element(byte);
        case Place::InElement:
            return continue_element(byte);
        case Place::AfterElement:
            if (byte == ',') {
                m_place = Place::AfterComma;
                return true;
            }
            if (byte == ']') {
                m_place = Place::AfterArray;
                return true;
            }
            return is_white_space(byte);
        case Place::AfterArray:
            return is_white_space(byte);
        case Place::Failed:
            return false;
    }
    return false;
}

bool ArrayElements::start_element(char byte) {
    if (byte == ']' || byte == ',') {
        return false;
    }
    m_text.clear();
    m_run_start = m_at;
    m_depth = byte == '{' || byte == '[' ? 1 : 0;
    m_in_string = byte == '"';
    m_escaped = false;
    m_bare = m_depth == 0 && !m_in_string;
    m_place = Place::InElement;
    return 1 + m_depth <= most_open;
}

bool ArrayElements::continue_element(char byte) {
    if (m_bare) {
        if (!is_white_space(byte) && byte != ',' && byte != ']') {
            return true;
        }
        // The byte after it ends it, and is read as what follows the element.
        return end_element(m_at) && take_byte(byte);
    }
    if (m_in_string) {
        // An escaped quote must not end the string: in `"a\"b"` the backslash sets the flag and
        // the quote after it only clears it.
        if (m_escaped) {
            m_escaped = false;
        } else if (byte == '\\') {
            m_escaped = true;
        } else if (byte == '"') {
            m_in_string = false;
            return m_depth > 0 || end_element(m_at + 1);
        }
        return true;
    }
    switch (byte) {
        case '"':
            m_in_string = true;
            return true;
        case '{':
        case '[':
            ++m_depth;
            return 1 + m_depth <= most_open;
        case '}':
        case ']':
            --m_depth;
            return m_depth > 0 || end_element(m_at + 1);
        default:
            return true;
    }
}

bool ArrayElements::end_element(std::size_t run_end) {
    m_text.append(m_piece.substr(m_run_start, run_end - m_run_start));
    // After a bare element `take_byte` reads the next byte from this place. The callback's view is
    // of `m_text`, cleared right after, so it must copy what it keeps.
    m_place = Place::AfterElement;
    const bool going_on = m_element(m_text);
    m_text.clear();
    return going_on;
}

bool ArrayElements::fail() {
    m_place = Place::Failed;
    // Swapping with an empty string gives the memory back, which `clear()` would not promise.
    std::string().swap(m_text);
    return false;
}

}  // namespace zuvo::json
