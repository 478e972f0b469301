#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace zuvo::app::relay::huddle {

// How much of the relay's own reason a receipt message keeps, in characters.
inline constexpr std::size_t receipt_detail_character_limit = 300;

// Judges the relay's answer to one published event: success only for a 2xx JSON receipt whose
// `event_id` is the expected id and whose `accepted` is true; otherwise the message for the
// action, with the relay's reason (its `error`, else its `message`) where it gave one.
std::expected<void, std::string> read_relay_receipt(std::uint16_t status, std::string_view body,
                                                    std::string_view expected_id, std::string_view action);

// True for a refusal that will not change on a retry: the text holds "not a member",
// "only members", "huddle has ended" or "channel is archived", in exactly that case.
bool huddle_refusal_reason(std::string_view failure);

}  // namespace zuvo::app::relay::huddle
