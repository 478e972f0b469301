/*
 * Writes the settings with the keys of their `json_description`, such as "observerDays".
 */
#include "app/archive/archive_settings_answer.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::archive {

std::string encode_archive_settings(const ArchiveSettingsAnswer& settings) {
    return json::write(settings);
}

}  // namespace zuvo::app::archive
