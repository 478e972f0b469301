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
    for (const char byte : piece) {
        if (!take_byte(byte)) {
            return fail();
        }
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
    m_text.assign(1, byte);
    m_depth = byte == '{' || byte == '[' ? 1 : 0;
    m_in_string = byte == '"';
    m_escaped = false;
    m_bare = m_depth == 0 && !m_in_string;
    m_place = Place::InElement;
    return 1 + m_depth <= most_open;
}

bool ArrayElements::continue_element(char byte) {
    if (m_bare) {
        if (is_white_space(byte) || byte == ',' || byte == ']') {
            return end_element() && take_byte(byte);
        }
        m_text.push_back(byte);
        return true;
    }
    m_text.push_back(byte);
    if (m_in_string) {
        if (m_escaped) {
            m_escaped = false;
        } else if (byte == '\\') {
            m_escaped = true;
        } else if (byte == '"') {
            m_in_string = false;
            return m_depth > 0 || end_element();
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
            return m_depth > 0 || end_element();
        default:
            return true;
    }
}

bool ArrayElements::end_element() {
    m_place = Place::AfterElement;
    const bool going_on = m_element(m_text);
    m_text.clear();
    return going_on;
}

bool ArrayElements::fail() {
    m_place = Place::Failed;
    std::string().swap(m_text);
    return false;
}

}  // namespace zuvo::json
