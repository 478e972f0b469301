#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zuvo::json {

// Splits the text of one JSON array that arrives in pieces into the texts of its elements, each
// handed on as soon as it is whole, so that a long array is never held whole. Only the array's
// own frame is checked here: its brackets, the commas between elements, white space (space, tab,
// line feed and carriage return) around them, the ends of strings, and the nesting of arrays and
// objects, at most 127 open at once counting the array itself, as `parse` allows. Each element's
// text is the caller's to read with the strict reader, which checks the rest.
class ArrayElements {
public:
    // Called with each element's text, from its first byte to its last; answers whether to go on.
    using Element = std::function<bool(std::string_view)>;

    explicit ArrayElements(Element element) : m_element(std::move(element)) {}

    // Reads more of the text. False once it can no longer be an array, or once an element was
    // refused; later pieces are then ignored.
    bool take(std::string_view piece);
    // The end of the text: whether it held exactly one array, with only white space after it.
    bool finish();

private:
    enum class Place { BeforeArray, AfterOpening, AfterComma, InElement, AfterElement, AfterArray, Failed };

    bool take_byte(char byte);
    bool start_element(char byte);
    bool continue_element(char byte);
    // Ends the element with the bytes of the piece up to `run_end`.
    bool end_element(std::size_t run_end);
    bool fail();

    Element m_element;
    Place m_place = Place::BeforeArray;
    // The element read from earlier pieces; the piece being read, where its byte is and where
    // the element's bytes in it begin, appended to the text as a run.
    std::string m_text;
    std::string_view m_piece;
    std::size_t m_at = 0;
    std::size_t m_run_start = 0;
    // Arrays and objects open inside the element.
    std::size_t m_depth = 0;
    bool m_in_string = false;
    bool m_escaped = false;
    // A number or a literal, which ends only at the byte after it.
    bool m_bare = false;
};

}  // namespace zuvo::json
