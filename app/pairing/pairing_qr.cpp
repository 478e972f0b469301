/*
 * Draws a link as SVG text: libqrencode computes the grid of modules, and the code then draws it
 * in layers, with one module as one SVG unit. The dots skip the three finder corners and a centre
 * square. Those gaps are filled afterwards by `append_finder` and the logo, since SVG paints later
 * elements over earlier ones. Sizes and positions all follow from the symbol's width, and nothing
 * is kept between calls.
 */
#include "app/pairing/pairing_qr.hpp"

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>

#include "app/pairing/pairing_logo.hpp"
#include "core/json/number_text.hpp"
#include "core/text/base64.hpp"

namespace zuvo::app::pairing {
namespace {

// The dots' animation: each fades in and grows past full size after its row's delay and keeps its
// end state; a viewer that asks for reduced motion sees every dot at once.
constexpr std::string_view qr_style =
    "@keyframes zuvo-qr-cell-reveal {\r\n"
    "  0% {\r\n    opacity: 0;\r\n    transform: scale(0);\r\n  }\r\n\r\n"
    "  27% {\r\n    opacity: 0.27;\r\n    transform: scale(0);\r\n  }\r\n\r\n"
    "  30% {\r\n    opacity: 0.3;\r\n    transform: scale(0.043);\r\n  }\r\n\r\n"
    "  35% {\r\n    opacity: 0.35;\r\n    transform: scale(0.167);\r\n  }\r\n\r\n"
    "  40% {\r\n    opacity: 0.4;\r\n    transform: scale(0.358);\r\n  }\r\n\r\n"
    "  45% {\r\n    opacity: 0.45;\r\n    transform: scale(0.632);\r\n  }\r\n\r\n"
    "  49% {\r\n    opacity: 0.49;\r\n    transform: scale(0.918);\r\n  }\r\n\r\n"
    "  50% {\r\n    opacity: 0.5;\r\n    transform: scale(1.1);\r\n  }\r\n\r\n"
    "  100% {\r\n    opacity: 1;\r\n    transform: scale(1);\r\n  }\r\n"
    "}\r\n\r\n"
    ".zuvo-qr-cell-reveal {\r\n"
    "  opacity: 0;\r\n"
    "  transform-box: fill-box;\r\n"
    "  transform-origin: center;\r\n"
    "  animation: zuvo-qr-cell-reveal 58ms linear var(--zuvo-qr-reveal-delay, 0ms)\r\n"
    "    forwards;\r\n"
    "}\r\n\r\n"
    "@media (prefers-reduced-motion: reduce) {\r\n"
    "  .zuvo-qr-cell-reveal {\r\n"
    "    opacity: 1;\r\n"
    "    transform: none;\r\n"
    "    animation: none;\r\n"
    "  }\r\n"
    "}\r\n";

constexpr int finder_size = 7;
constexpr double row_reveal_span_ms = 192.3076923076923;

struct QrcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// The shortest text that reads back as the same double, without exponent or a fraction of zero.
std::string qr_number_text(double value) {
    std::string text = json::describe_double(value);
    // A logo side of 4.0 is written as 4, while 5.6 stays as it is.
    if (text.ends_with(".0")) {
        text.resize(text.size() - 2);
    }
    return text;
}

// Spreads the rows over the span from top to bottom. At width 25, row 0 gets 0 ms, row 10 gets 10
// / 25 * 192.3 = 76.9, rounded to 77, and the last row gets 185.
std::uint32_t row_delay_ms(int row, int width) {
    const double delay = std::round(static_cast<double>(row) / width * row_reveal_span_ms);
    return static_cast<std::uint32_t>(std::clamp(delay, 0.0, 4294967295.0));
}

// The bottom right corner is left out, as a QR symbol has no finder there. At width 25 the far
// squares begin at 25 - 7 = 18.
bool in_finder_square(int row, int column, int width) {
    const bool top = row < finder_size;
    const bool left = column < finder_size;
    const bool right = column >= width - finder_size;
    const bool bottom = row >= width - finder_size;
    return (top && (left || right)) || (bottom && left);
}

void append_finder(std::string& svg, int x, int y) {
    const auto square = [&svg](int left, int top, int side, std::string_view corner, std::string_view fill) {
        svg += "<rect x=\"" + std::to_string(left) + "\" y=\"" + std::to_string(top) + "\" width=\"" +
               std::to_string(side) + "\" height=\"" + std::to_string(side) + "\" rx=\"" +
               std::string(corner) + "\" fill=\"" + std::string(fill) + "\"/>";
    };
    // Three filled squares on top of each other make a black ring one module wide, a white gap and
    // a 3 by 3 core, so their order matters.
    square(x, y, 7, "2", "black");
    square(x + 1, y + 1, 5, "0.8", "white");
    square(x + 2, y + 2, 3, "0.4", "black");
}

}  // namespace

std::expected<std::string, std::string> pairing_qr_svg(std::string_view link) {
    // The generator reads a C string; a link with a NUL byte would be encoded cut short.
    if (link.find('\0') != std::string_view::npos) {
        return std::unexpected(std::string(pairing_qr_failure));
    }
    const std::string text(link);
    // Version 0 lets the library pick the smallest symbol that fits, and the last argument keeps
    // upper and lower case apart. The result is null when the link is too long for any symbol.
    const std::unique_ptr<QRcode, QrcodeFree> code(
        QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    if (!code) {
        return std::unexpected(std::string(pairing_qr_failure));
    }
    const int n = code->width;
    // Four modules of white margin on each side, the quiet zone that scanners expect around a
    // symbol.
    const std::string side = std::to_string(n + 8);
    // The cleared square covers at most a tenth of the symbol; level M is made to restore about 15
    // percent of the codewords. Its side is made odd like the symbol's width, so that it sits
    // exactly in the middle: width 25 gives sqrt(62.5) = 7.9, so 7, starting at (25 - 7) / 2 = 9.
    // The logo then measures 5.6 and is offset by 9.7.
    const auto centre_base = static_cast<int>(std::floor(std::sqrt(static_cast<double>(n) * n * 0.1)));
    const int centre = centre_base % 2 == 1 ? centre_base : centre_base - 1;
    const int centre_start = (n - centre) / 2;
    const double logo_side = centre * 0.8;
    const std::string logo = qr_number_text(logo_side);
    const std::string logo_offset = qr_number_text((n - logo_side) * 0.5);

    std::string svg;
    svg.reserve(static_cast<std::size_t>(n) * n * 70 + 4096);
    svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"240\" viewBox=\"-4 -4 " + side +
           " " + side + "\">";
    svg += "<rect x=\"-4\" y=\"-4\" width=\"" + side + "\" height=\"" + side + "\" fill=\"white\"/>";
    svg += "<g fill=\"black\"><style>";
    svg += qr_style;
    svg += "</style>";
    for (int row = 0; row < n; ++row) {
        const std::string delay = std::to_string(row_delay_ms(row, n));
        const std::string row_text = std::to_string(row);
        const bool centre_row = row >= centre_start && row < centre_start + centre;
        for (int column = 0; column < n; ++column) {
            // Only the lowest bit tells dark from light; the other bits of the byte describe the
            // module's role.
            const bool dark = (code->data[row * n + column] & 1) != 0;
            const bool centre_column = column >= centre_start && column < centre_start + centre;
            if (!dark || in_finder_square(row, column, n) || (centre_row && centre_column)) {
                continue;
            }
            // The dot sits at the middle of its module, so column 3 gives 3.5, and a radius of 0.4
            // leaves a gap of 0.2 between neighbours.
            svg += "<circle class=\"zuvo-qr-cell-reveal\" style=\"--zuvo-qr-reveal-delay:";
            svg += delay;
            svg += "ms\" cx=\"";
            svg += std::to_string(column);
            svg += ".5\" cy=\"";
            svg += row_text;
            svg += ".5\" r=\"0.4\"/>";
        }
    }
    svg += "</g>";
    append_finder(svg, 0, 0);
    append_finder(svg, n - finder_size, 0);
    append_finder(svg, 0, n - finder_size);
    const std::string logo_box =
        "x=\"" + logo_offset + "\" y=\"" + logo_offset + "\" width=\"" + logo + "\" height=\"" + logo + "\"";
    svg += "<defs><clipPath id=\"logo\"><rect " + logo_box + " rx=\"2\"/></clipPath></defs>";
    // Backs the logo, so black shows wherever the image is transparent.
    svg += "<rect " + logo_box + " rx=\"2\" fill=\"black\"/>";
    svg += "<image href=\"data:image/png;base64,";
    svg += text::base64_encode(pairing_logo_png());
    svg += "\" " + logo_box + " clip-path=\"url(#logo)\"/>";
    svg += "</svg>";
    return svg;
}

}  // namespace zuvo::app::pairing
