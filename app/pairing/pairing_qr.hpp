#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace zuvo::app::pairing {

inline constexpr std::string_view pairing_qr_failure = "Couldn’t create the pairing code.";

// The SVG picture of the link's QR symbol at error-correction level M: round dots that fade in row
// by row, rounded finder squares and the logo in a cleared square at the centre. The same link
// always gives the same text; a link the symbol cannot hold gives `pairing_qr_failure`.
std::expected<std::string, std::string> pairing_qr_svg(std::string_view link);

}  // namespace zuvo::app::pairing
