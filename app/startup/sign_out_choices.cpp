#include "app/startup/sign_out_choices.hpp"

#include <nlohmann/json.hpp>

#include <optional>

namespace zuvo::app::startup {

namespace {

constexpr std::string_view expected_record = "struct Choices";

// Walks the parser's events and keeps only what a `Choices` record may hold; the first thing out
// of place stops the parse with its reason.
class ChoicesReader final : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return refuse_value("null"); }
    bool boolean(bool value) override {
        if (m_depth == 0) {
            return refuse_value(value ? "boolean `true`" : "boolean `false`");
        }
        return store(value);
    }
    bool number_integer(number_integer_t value) override {
        return refuse_value("integer `" + std::to_string(value) + "`");
    }
    bool number_unsigned(number_unsigned_t value) override {
        return refuse_value("integer `" + std::to_string(value) + "`");
    }
    bool number_float(number_float_t, const string_t& text) override {
        return refuse_value("floating point `" + text + "`");
    }
    bool string(string_t& value) override { return refuse_value("string \"" + value + "\""); }
    bool binary(binary_t&) override { return refuse_value("bytes"); }

    bool start_object(std::size_t) override {
        if (m_depth > 0) {
            return refuse_value("map");
        }
        m_depth = 1;
        m_array_form = false;
        return true;
    }
    bool key(string_t& name) override {
        if (name == "wipe") {
            m_slot = 0;
        } else if (name == "removeAgents") {
            m_slot = 1;
        } else {
            return fail("unknown field `" + name + "`, expected `wipe` or `removeAgents`");
        }
        if (m_values[m_slot]) {
            return fail("duplicate field `" + name + "`");
        }
        return true;
    }
    bool end_object() override {
        m_depth = 0;
        if (!m_values[0]) {
            return fail("missing field `wipe`");
        }
        if (!m_values[1]) {
            return fail("missing field `removeAgents`");
        }
        m_done = true;
        return true;
    }
    bool start_array(std::size_t) override {
        if (m_depth > 0) {
            return refuse_value("sequence");
        }
        m_depth = 1;
        m_array_form = true;
        return true;
    }
    bool end_array() override {
        m_depth = 0;
        if (m_elements != 2) {
            return fail_length();
        }
        m_done = true;
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) override {
        if (m_error.empty()) {
            m_error = m_depth == 0 && m_done ? "trailing characters"
                                             : "malformed JSON at byte " + std::to_string(position);
        }
        return false;
    }

    [[nodiscard]] std::expected<Choices, std::string> result() const {
        if (!m_error.empty()) {
            return std::unexpected(m_error);
        }
        return Choices{.wipe = *m_values[0], .remove_agents = *m_values[1]};
    }

private:
    bool store(bool value) {
        if (m_array_form) {
            if (m_elements == 2) {
                ++m_elements;
                return fail_length();
            }
            m_slot = m_elements++;
        }
        m_values[m_slot] = value;
        return true;
    }
    bool refuse_value(const std::string& found) {
        return fail("invalid type: " + found + ", expected " +
                    std::string(m_depth == 0 ? expected_record : "a boolean"));
    }
    bool fail_length() {
        return fail("invalid length " + std::to_string(m_elements) + ", expected " +
                    std::string(expected_record) + " with 2 elements");
    }
    bool fail(std::string reason) {
        if (m_error.empty()) {
            m_error = std::move(reason);
        }
        return false;
    }

    int m_depth = 0;
    bool m_array_form = false;
    bool m_done = false;
    std::size_t m_slot = 0;
    std::size_t m_elements = 0;
    std::optional<bool> m_values[2];
    std::string m_error;
};

}  // namespace

std::expected<Choices, std::string> read_choices(std::string_view text) {
    if (text.starts_with("\xEF\xBB\xBF")) {
        return std::unexpected("a byte-order mark is not JSON");
    }
    ChoicesReader reader;
    nlohmann::json::sax_parse(text.begin(), text.end(), &reader, nlohmann::json::input_format_t::json, true);
    return reader.result();
}

std::string write_choices(const Choices& choices) {
    return std::string(R"({"wipe":)") + (choices.wipe ? "true" : "false") + R"(,"removeAgents":)" +
           (choices.remove_agents ? "true" : "false") + "}";
}

}  // namespace zuvo::app::startup
