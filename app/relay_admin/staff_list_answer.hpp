#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "app/relay_admin/staff_answer_shape.hpp"
#include "core/json/array_elements.hpp"

namespace zuvo::app::relay_admin {

// A list answer read as its body arrives: each element is parsed on its own, checked as the
// route's record and written out at once, so that neither the body nor its parsed value is ever
// held whole, only the list's text. That text is what parsing the whole body and writing its
// value gives: compact, object keys in ascending byte order, the last of a repeated key kept.
class StaffListAnswer {
public:
    // `expected_size` is room taken up front for the text (the body's declared length), so that
    // a list of that size never moves; `spare_room` more is kept free beyond it.
    StaffListAnswer(ListElementCheck check, std::size_t expected_size, std::size_t spare_room);
    // Its reader of elements calls back into it.
    StaffListAnswer(const StaffListAnswer&) = delete;
    StaffListAnswer& operator=(const StaffListAnswer&) = delete;

    // More of the body. Once the body can no longer be such a list the rest is passed over.
    void take(std::string_view piece);
    // The body has ended: the list's text, or nothing when it was not a list of the route's
    // records (or not JSON).
    std::optional<std::string> finish() &&;

private:
    bool take_element(std::string_view text);

    ListElementCheck m_check;
    std::string m_text;
    bool m_first = true;
    json::ArrayElements m_elements;
};

}  // namespace zuvo::app::relay_admin
