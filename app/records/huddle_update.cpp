/*
 * Turns a huddle update into JSON text through its tagged description.
 */
#include "app/records/huddle_update.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

std::string encode_huddle_update(const HuddleUpdate& update) {
    return json::write(update);
}

}  // namespace zuvo::app::records
