/*
 * Writes agent views as JSON text; both encoders append through write_app_agent_view, so a view
 * looks alike alone or listed.
 */
#include "app/records/app_agent_view.hpp"

#include "core/json/json.hpp"

namespace zuvo::app::records {

void write_app_agent_view(std::string& out, const AppAgentView& view) {
    json::write_to(out, view);
}

std::string encode_app_agent_view(const AppAgentView& view) {
    std::string out;
    out.reserve(128);
    write_app_agent_view(out, view);
    return out;
}

std::string encode_app_agent_views(std::span<const AppAgentView> views) {
    std::string out = "[";
    for (const AppAgentView& view : views) {
        // Size 1 means only the bracket is there, so no comma precedes the first view; no views
        // give [].
        if (out.size() > 1) {
            out += ',';
        }
        write_app_agent_view(out, view);
    }
    out += ']';
    return out;
}

}  // namespace zuvo::app::records
