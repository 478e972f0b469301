/*
 * Writes a view as JSON text from its field descriptions.
 */
#include "app/records/huddle_view.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_huddle_view(const View& view) {
    return json::write(view);
}

}  // namespace zuvo::app::records
