/*
 * Reduces a relay's HTTP answer to success or one message fit to show. The body is parsed first
 * and the relay's reason drawn from it, so that a failing status can carry that reason too; only
 * then are the status, the presence of JSON and the receipt's fields judged, in that order. A
 * separate phrase search sorts lasting refusals from failures worth another attempt.
 */
#include "app/relay/huddle/relay_receipt.hpp"

#include <optional>

#include <nlohmann/json.hpp>

#include "core/json/parse.hpp"
#include "core/text/utf8.hpp"
#include "core/text/white_space.hpp"

namespace zuvo::app::relay::huddle {
namespace {

bool is_receipt_control(char32_t point) {
    return point <= 0x1F || (point >= 0x7F && point <= 0x9F);
}

// The relay's reason without control characters, at most 300 characters; nothing when blank.
std::optional<std::string> receipt_detail(const std::optional<nlohmann::json>& receipt) {
    if (!receipt || !receipt->is_object()) {
        return std::nullopt;
    }
    const nlohmann::json* reason = nullptr;
    // `error` wins over `message`, but one that is not a string is passed over, so
    // `{"error":5,"message":"full"}` yields "full".
    for (const char* key : {"error", "message"}) {
        const auto found = receipt->find(key);
        if (found != receipt->end() && found->is_string()) {
            reason = &*found;
            break;
        }
    }
    if (reason == nullptr) {
        return std::nullopt;
    }
    const auto& text = reason->get_ref<const std::string&>();
    std::string kept;
    std::size_t characters = 0;
    const char* at = text.data();
    const char* end = text.data() + text.size();
    // The limit counts kept code points, not bytes, and dropped control characters use up none of
    // it: 300 letters with a line feed between them all survive.
    while (at < end && characters < receipt_detail_character_limit) {
        const text::CodePoint point = text::next_code_point(at, end);
        if (!is_receipt_control(point.value)) {
            kept.append(at, point.length);
            ++characters;
        }
        at += point.length;
    }
    // Tested after the filtering, so a reason made only of control characters adds no empty ": "
    // to the message.
    if (text::is_blank_text(kept)) {
        return std::nullopt;
    }
    return kept;
}

std::string with_detail(std::string message, const std::optional<std::string>& detail) {
    if (detail) {
        message.append(": ").append(*detail);
    }
    return message;
}

}  // namespace

std::expected<void, std::string> read_relay_receipt(std::uint16_t status, std::string_view body,
                                                    std::string_view expected_id, std::string_view action) {
    // Stays empty when the body is not JSON. That alone is not yet an error, as a failing status
    // is reported first, with its HTTP number.
    std::optional<nlohmann::json> receipt;
    if (auto parsed = json::parse(body)) {
        receipt = std::move(*parsed);
    }
    const std::optional<std::string> detail = receipt_detail(receipt);
    if (status < 200 || status > 299) {
        return std::unexpected(with_detail(
            "Couldn\u2019t " + std::string(action) + " (HTTP " + std::to_string(status) + ")", detail));
    }
    if (!receipt) {
        return std::unexpected("Invalid receipt while trying to " + std::string(action));
    }
    if (receipt->is_object()) {
        const auto id = receipt->find("event_id");
        const auto accepted = receipt->find("accepted");
        // The types are tested before the values are read, as `get_ref` throws on a value of
        // another type. An `accepted` of 1 or "true" is therefore a refusal.
        if (id != receipt->end() && id->is_string() && id->get_ref<const std::string&>() == expected_id &&
            accepted != receipt->end() && accepted->is_boolean() && accepted->get<bool>()) {
            return {};
        }
    }
    return std::unexpected(with_detail("Relay did not accept the request to " + std::string(action), detail));
}

bool huddle_refusal_reason(std::string_view failure) {
    for (const std::string_view phrase :
         {"not a member", "only members", "huddle has ended", "channel is archived"}) {
        if (failure.find(phrase) != std::string_view::npos) {
            return true;
        }
    }
    return false;
}

}  // namespace zuvo::app::relay::huddle
