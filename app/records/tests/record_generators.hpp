/*
 * Draws records field by field from one seeded engine. Small draws such as coin, below, text and
 * number feed the list and map helpers, and these feed the record methods, which call one another
 * for nested records. Each draw moves the engine on, so what a method returns depends on the calls
 * made before it. Adding, removing or reordering a draw therefore changes the records that follow
 * for the same seed.
 */
#pragma once

#include <random>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/records/admin_failure.hpp"
#include "app/records/archive_request.hpp"
#include "app/records/google_requests.hpp"
#include "app/records/google_results.hpp"
#include "app/records/huddle_update.hpp"
#include "app/records/huddle_view.hpp"
#include "app/records/plugin_host_requests.hpp"
#include "app/records/plugin_import_records.hpp"
#include "app/records/portable_agents.hpp"
#include "app/records/relay_results.hpp"
#include "testing/node_judge.hpp"

// Random records for the property tests: every optional is sometimes absent, texts are full of
// characters that need escaping, numbers reach the ends of their ranges.
namespace zuvo::app::records::testing {

class RecordGenerator {
public:
    // The engine's raw output for a seed is fixed by the standard, but the real-number
    // distributions are not, so two standard libraries may give different records for one seed.
    explicit RecordGenerator(std::uint64_t seed) : m_engine(seed) {}

    bool coin() { return m_engine() % 2 == 0; }
    // Gives 0 to bound - 1. The bound must not be 0, since the remainder by zero is undefined.
    std::size_t below(std::size_t bound) { return m_engine() % bound; }
    // One call in four passes 0, and the rest pass 0 to 39, so empty texts turn up far more often
    // than an even draw would make them.
    std::string text() { return zuvo::testing::random_text(m_engine, below(4) == 0 ? 0 : below(40)); }
    std::optional<std::string> maybe_text() { return coin() ? std::optional(text()) : std::nullopt; }

    // A third of the draws are 0 and a third are one of the three largest values. An even draw
    // over 64 bits would practically never reach either end, where overflow and rounding to double
    // show up.
    std::uint64_t number() {
        switch (below(3)) {
            case 0:
                return 0;
            case 1:
                return std::numeric_limits<std::uint64_t>::max() - below(3);
            default:
                return m_engine();
        }
    }

    // Calls the given method once per item; `most` is inclusive, so list(2, ...) gives 0, 1 or 2
    // items. The method must take no parameters: any_value does not fit, because its defaulted
    // depth is still part of its type.
    template <class T>
    std::vector<T> list(std::size_t most, T (RecordGenerator::*make)()) {
        std::vector<T> items(below(most + 1));
        for (T& item : items) {
            item = (this->*make)();
        }
        return items;
    }

    // Makes at most three entries, and fewer when a key repeats, which the frequent empty text
    // makes likely.
    std::map<std::string, std::string> text_map() {
        std::map<std::string, std::string> map;
        for (std::size_t count = below(4); count > 0; --count) {
            // The right side of an assignment is evaluated first, so the value is drawn before the
            // key.
            map[text()] = text();
        }
        return map;
    }

    // The result is always finite. That matters because the view's writer turns a level that is
    // not finite into null, which would not give the same record back.
    float level() { return std::uniform_real_distribution<float>(0, 1)(m_engine); }

    // Builds a random JSON value, calling itself for the items of arrays and objects, with depth
    // counting how far down it is.
    nlohmann::json any_value(int depth = 0) {
        // Cases 0 to 4 are plain values and the last two are containers. From depth 3 on only the
        // first five can be drawn, so containers nest at most three deep and the recursion ends. A
        // new plain kind has to go before the containers, with both bounds raised.
        switch (below(depth > 2 ? 5 : 7)) {
            case 0:
                return nullptr;
            case 1:
                return coin();
            case 2:
                return number();
            case 3:
                // Half of these are doubles of either sign up to 1e30 in size, the other half
                // whole numbers from -999999 to 0.
                if (coin()) {
                    return std::uniform_real_distribution<double>(-1e30, 1e30)(m_engine);
                }
                // The cast comes before the minus: negating the unsigned result directly would
                // wrap, so that 5 became a huge positive number and not -5.
                return -static_cast<std::int64_t>(below(1000000));
            case 4:
                return text();
            case 5: {
                nlohmann::json array = nlohmann::json::array();
                for (std::size_t count = below(4); count > 0; --count) {
                    array.push_back(any_value(depth + 1));
                }
                return array;
            }
            default: {
                nlohmann::json object = nlohmann::json::object();
                for (std::size_t count = below(4); count > 0; --count) {
                    object[text()] = any_value(depth + 1);
                }
                return object;
            }
        }
    }

    DiscussionAttachment attachment() {
        // From here on the local variable hides the method of the same name; row and view do the
        // same.
        DiscussionAttachment attachment;
        attachment.url = text();
        attachment.kind = text();
        attachment.mime = maybe_text();
        attachment.size = coin() ? std::optional(number()) : std::nullopt;
        attachment.name = maybe_text();
        if (coin()) {
            attachment.duration = std::uniform_real_distribution<double>(0, 86400)(m_engine);
        }
        // Two coins give three states: absent, present and false, present and true.
        if (coin()) {
            attachment.voice_note = coin();
        }
        if (coin()) {
            // Creates the waveform before any samples are drawn, so a present but empty list
            // occurs as well as an absent one.
            attachment.waveform.emplace();
            for (std::size_t count = below(8); count > 0; --count) {
                // The cast keeps the low eight bits, so samples cover 0 to 255 and are not limited
                // to 100, the highest in the sample view.
                attachment.waveform->push_back(static_cast<std::uint8_t>(m_engine()));
            }
        }
        if (coin()) {
            attachment.dimensions = AttachmentDimensions{static_cast<std::uint32_t>(m_engine()),
                                                         static_cast<std::uint32_t>(m_engine())};
        }
        attachment.blurhash = maybe_text();
        attachment.preview_url = maybe_text();
        attachment.source = maybe_text();
        attachment.preview_source = maybe_text();
        return attachment;
    }

    DiscussionRow row() {
        DiscussionRow row;
        row.id = text();
        row.author_id = text();
        row.channel_id = text();
        row.attachments = list(2, &RecordGenerator::attachment);
        row.author = text();
        row.picture = maybe_text();
        row.picture_url = maybe_text();
        row.text = text();
        row.mentions = list(2, &RecordGenerator::text);
        row.mention_names = text_map();
        row.edited = coin();
        // Copying number by number converts each one to the field's own element type; assigning
        // the whole vector would need the types to match exactly.
        for (std::uint64_t seam : list(3, &RecordGenerator::number)) {
            row.attachment_seams.push_back(seam);
        }
        row.mention_references = list(2, &RecordGenerator::text);
        row.time = number();
        row.delivery = text();
        return row;
    }

    AudioDevice device() { return {text(), text()}; }
    // Braced values are evaluated from left to right, so the draws happen in field order. In a
    // plain function call that order would not be fixed.
    Person person() { return {text(), text(), maybe_text(), coin(), level()}; }

    View view() {
        View view;
        view.id = text();
        view.title = text();
        view.phase = text();
        view.error = maybe_text();
        view.muted = coin();
        view.level = level();
        view.dark = coin();
        view.participants = list(3, &RecordGenerator::person);
        if (coin()) {
            // Filled by position: the three coins are outputSupported, loading and busy. Fields of
            // the same type can be swapped in the struct without a compile error here.
            view.audio_settings = AudioSettings{list(2, &RecordGenerator::device),
                                                list(2, &RecordGenerator::device),
                                                text(),
                                                text(),
                                                coin(),
                                                coin(),
                                                coin(),
                                                maybe_text()};
        }
        if (coin()) {
            // Also positional, from composer to rows. A field inserted in the middle of Discussion
            // shifts every value after it.
            view.discussion =
                Discussion{maybe_text(), number(), coin(),   text(), maybe_text(),
                           coin(),       coin(),   number(), coin(), list(3, &RecordGenerator::row)};
        }
        view.discussion_open = coin();
        if (coin()) {
            view.video = VideoAccess{text(), text(), coin() ? std::optional(number()) : std::nullopt};
        }
        if (coin()) {
            view.audio_command = AudioCommand{number(), text(), maybe_text()};
        }
        return view;
    }

    // The status is any 16-bit number, not just a real HTTP status code, so the record's form is
    // tested over the full range.
    RelayResponse relay_response() { return {static_cast<std::uint16_t>(m_engine()), text_map(), text()}; }

    // The category is cast from 0 to 6, so a Category numbered 7 or higher is not drawn until the
    // bound is raised.
    AdminFailure admin_failure() {
        return {static_cast<Category>(below(7)),
                coin() ? std::optional(static_cast<std::uint16_t>(m_engine())) : std::nullopt,
                coin(),
                coin(),
                maybe_text(),
                coin(),
                coin(),
                text()};
    }

    GoogleAccount google_account() { return {text(), text(), number(), coin(), maybe_text()}; }

    // Unlike the body in google_request, the JSON value here may be a bare null.
    GoogleRequestResult google_result() {
        return {any_value(), maybe_text(), coin() ? std::optional(number()) : std::nullopt};
    }

    // The source is cast from 0 to 2; this bound and the one in portable_member have to change
    // together.
    PortableAgent portable_agent() {
        return {static_cast<PortSource>(below(3)), text(), text(), maybe_text(), maybe_text(), text()};
    }
    PortableMember portable_member() { return {text(), text(), static_cast<PortSource>(below(3))}; }
    PortableTeam portable_team() {
        return {text(), text(), text(), list(2, &RecordGenerator::portable_member)};
    }
    // Agents and team members are drawn independently, so a member's texts do not refer to an
    // agent in the same record. The result suits tests of the written form, not of links between
    // the records.
    PortableAgents portable_agents() {
        return {list(3, &RecordGenerator::portable_agent), list(2, &RecordGenerator::portable_team),
                list(2, &RecordGenerator::text)};
    }

    // Picks one of four alternatives with equal chance. A new one needs its own case and a larger
    // bound, or it is never drawn.
    HuddleUpdate huddle_update() {
        switch (below(4)) {
            case 0:
                return HuddleConnected{text(), list(3, &RecordGenerator::text)};
            case 1:
                return HuddleParticipants{list(3, &RecordGenerator::text)};
            case 2:
                return HuddlePresence{coin()};
            default:
                return HuddleEnded{maybe_text()};
        }
    }

    HostRequest host_request() {
        return {text(), text(), text_map(), maybe_text(), coin() ? std::optional(number()) : std::nullopt};
    }
    HostUpload host_upload() { return {text(), text_map(), text_map(), {text(), text(), text(), text()}}; }
    ImportFile import_file() { return {text(), maybe_text(), maybe_text()}; }
    FolderUpload folder_upload() { return {text(), list(3, &RecordGenerator::import_file)}; }

    GoogleRequest google_request() {
        GoogleRequest request{text(), text(), std::nullopt, std::nullopt, std::nullopt};
        if (coin()) {
            // A null body reads back as no body, so a present body is never null.
            nlohmann::json body = any_value();
            // A drawn null is replaced by an empty object, not dropped, so the coin above alone
            // decides whether there is a body.
            request.body = body.is_null() ? nlohmann::json::object() : body;
        }
        if (coin()) {
            request.save = GoogleSave{text(), coin()};
        }
        if (coin()) {
            request.upload = GoogleUpload{text(), text()};
        }
        return request;
    }

    std::vector<std::string> tag() { return list(3, &RecordGenerator::text); }
    // Each field is drawn by itself, so nothing in the event is derived from the rest; it fits
    // tests of reading and writing, not a check that ties one field to another.
    crypto::AgentEvent agent_event() {
        return {text(),
                text(),
                text(),
                number(),
                static_cast<std::uint16_t>(m_engine()),
                list(4, &RecordGenerator::tag),
                text()};
    }

    ArchiveRequest archive_request() {
        // Both numbers are drawn for every request, even for ArchiveSettings, which uses neither.
        // Moving them into the cases would change all later records for a given seed.
        const auto kind = static_cast<std::uint16_t>(m_engine());
        // The cast turns the upper half of the unsigned range into negative numbers, so both signs
        // come up.
        const auto signed_number = static_cast<std::int64_t>(m_engine());
        switch (below(5)) {
            case 0:
                return ArchiveSettings{};
            case 1:
                return ArchiveConfigure{coin(), coin(), static_cast<std::uint32_t>(m_engine()),
                                        signed_number};
            case 2:
                return ArchiveRead{kind, maybe_text(), coin() ? std::optional(signed_number) : std::nullopt};
            case 3:
                return ArchiveClear{coin() ? std::optional(kind) : std::nullopt};
            default:
                return ArchiveIngest{agent_event(), signed_number};
        }
    }

private:
    // The only state, advanced by every draw, which is why no method is const. A copied generator
    // repeats the same records from the point of the copy.
    std::mt19937_64 m_engine;
};

}  // namespace zuvo::app::records::testing
