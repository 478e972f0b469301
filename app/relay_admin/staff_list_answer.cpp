/*
 * Rebuilds a JSON list from pieces of a body: each piece goes to the reader of elements, which
 * calls take_element back with an element's text, and finish closes the bracket that the
 * constructor opened.
 */
#include "app/relay_admin/staff_list_answer.hpp"

#include <utility>

#include "core/json/parse.hpp"
#include "core/json/writer.hpp"

namespace zuvo::app::relay_admin {

StaffListAnswer::StaffListAnswer(ListElementCheck check, std::size_t expected_size, std::size_t spare_room)
    : m_check(check), m_elements([this](std::string_view text) { return take_element(text); }) {
    m_text.reserve(expected_size + spare_room);
    m_text.push_back('[');
}

void StaffListAnswer::take(std::string_view piece) {
    // Once refused, the reader of elements refuses every later piece too.
    if (!m_elements.take(piece)) {
        // Swapping with an empty string gives the reserved memory back, which clear() would
        // normally keep.
        std::string().swap(m_text);
    }
}

std::optional<std::string> StaffListAnswer::finish() && {
    if (!m_elements.finish()) {
        return std::nullopt;
    }
    m_text.push_back(']');
    return std::move(m_text);
}

bool StaffListAnswer::take_element(std::string_view text) {
    const auto element = json::parse(text);
    if (!element || !m_check(*element)) {
        return false;
    }
    if (!m_first) {
        m_text.push_back(',');
    }
    m_first = false;
    json::Writer(m_text).write_value(*element);
    return true;
}

}  // namespace zuvo::app::relay_admin
