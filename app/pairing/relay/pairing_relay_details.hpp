#pragma once

#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/url/url.hpp"
#include "platform/clock.hpp"
#include "platform/runtime.hpp"

// The community relay's information document (NIP-11) and the pairing address it leads to.
namespace zuvo::app::pairing {

inline constexpr std::string_view client_unavailable_text = "Couldn’t connect to this zuvo.";
inline constexpr std::string_view unreachable_text =
    "Couldn’t reach this zuvo. Check your connection and try again.";
inline constexpr std::string_view no_details_text =
    "This zuvo couldn’t provide its pairing details. Try again.";
inline constexpr std::string_view unreadable_details_text = "Couldn’t read zuvo pairing details.";
inline constexpr std::string_view details_too_large_text = "Zuvo pairing details are too large.";
inline constexpr std::string_view unsupported_pairing_address_text =
    "The zuvo returned an unsupported pairing address.";
inline constexpr std::string_view unsupported_zuvo_address_text = "Unsupported zuvo address.";

inline constexpr std::size_t largest_relay_document = 65'536;
inline constexpr auto relay_document_limit = std::chrono::seconds(8);

// Where pairing meets: the document's "pairing_relay_url" when it names one, else the community
// itself over wss, at "/pair" when the document lists NIP 43.
std::expected<url::Url, std::string> pairing_read_relay_details(const url::Url& community,
                                                                const nlohmann::json& document);

// GET of the community URL asking for the information document, on a client of its own that
// follows no redirect, within eight seconds on `clock`.
platform::Task<std::expected<nlohmann::json, std::string>> pairing_fetch_relay_document(
    url::Url community, platform::Clock& clock, std::optional<std::string> test_authority_pem);

}  // namespace zuvo::app::pairing
