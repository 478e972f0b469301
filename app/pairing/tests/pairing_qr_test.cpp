#include "app/pairing/pairing_qr.hpp"

#include <gtest/gtest.h>

#include <qrencode.h>

#include <fstream>
#include <memory>
#include <regex>

#include "testing/child_process.hpp"
#include "testing/temporary_folder.hpp"

namespace zuvo::app::pairing {
namespace {

// A text of `length` lower-case letters, which the generator encodes byte by byte.
std::string letters(std::size_t length) {
    std::string text;
    for (std::size_t index = 0; index < length; ++index) {
        text.push_back(static_cast<char>('a' + index * 7 % 26));
    }
    return text;
}

bool contains(const std::string& text, std::string_view part) {
    return text.find(part) != std::string::npos;
}

struct SymbolCase {
    std::string link;
    std::string view_box;
    std::string logo_box;
    std::vector<std::string> finders;
};

TEST(PairingQrTest, FiguresFollowTheSymbolWidth) {
    const SymbolCase cases[] = {
        {"nostrpair://a",
         "viewBox=\"-4 -4 29 29\"",
         "x=\"8.5\" y=\"8.5\" width=\"4\" height=\"4\"",
         {"<rect x=\"0\" y=\"0\" width=\"7\"", "<rect x=\"14\" y=\"0\" width=\"7\"",
          "<rect x=\"0\" y=\"14\" width=\"7\""}},
        {letters(20),
         "viewBox=\"-4 -4 33 33\"",
         "x=\"9.7\" y=\"9.7\" width=\"5.6000000000000005\" height=\"5.6000000000000005\"",
         {"<rect x=\"18\" y=\"0\" width=\"7\"",
          "<rect x=\"19\" y=\"1\" width=\"5\" height=\"5\" rx=\"0.8\" fill=\"white\"/>"}},
        {letters(200),
         "viewBox=\"-4 -4 65 65\"",
         "x=\"21.7\" y=\"21.7\" width=\"13.600000000000001\" height=\"13.600000000000001\"",
         {"<rect x=\"52\" y=\"2\" width=\"3\" height=\"3\" rx=\"0.4\" fill=\"black\"/>"}},
        {letters(140), "viewBox=\"-4 -4 57 57\"", "x=\"18.5\" y=\"18.5\" width=\"12\" height=\"12\"", {}},
    };
    for (const SymbolCase& symbol : cases) {
        const std::string svg = pairing_qr_svg(symbol.link).value();
        EXPECT_TRUE(
            svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"240\" height=\"240\" " +
                            symbol.view_box + "><rect x=\"-4\" y=\"-4\""))
            << svg.substr(0, 200);
        EXPECT_TRUE(
            contains(svg, "<defs><clipPath id=\"logo\"><rect " + symbol.logo_box +
                              " rx=\"2\"/></clipPath></defs><rect " + symbol.logo_box +
                              " rx=\"2\" fill=\"black\"/><image href=\"data:image/png;base64,iVBORw0KGgo"))
            << symbol.link;
        EXPECT_TRUE(svg.ends_with("\" " + symbol.logo_box + " clip-path=\"url(#logo)\"/></svg>"));
        for (const std::string& finder : symbol.finders) {
            EXPECT_TRUE(contains(svg, finder)) << finder;
        }
        EXPECT_EQ(svg, pairing_qr_svg(symbol.link).value());
    }
}

struct QrcodeFree {
    void operator()(QRcode* code) const { QRcode_free(code); }
};

// Every drawn dot is a dark module outside the finder and centre squares, and every such module is
// drawn, with the delay of its row.
TEST(PairingQrTest, DotsAreTheDarkModulesOutsideFindersAndCentre) {
    const std::string link = "nostrpair://a";
    const std::string svg = pairing_qr_svg(link).value();
    const std::unique_ptr<QRcode, QrcodeFree> code(
        QRcode_encodeString(link.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1));
    ASSERT_EQ(code->width, 21);
    std::string expected;
    for (int row = 0; row < 21; ++row) {
        for (int column = 0; column < 21; ++column) {
            const bool finder = (row < 7 && (column < 7 || column >= 14)) || (row >= 14 && column < 7);
            const bool centre = row >= 8 && row <= 12 && column >= 8 && column <= 12;
            if ((code->data[row * 21 + column] & 1) && !finder && !centre) {
                expected += std::to_string(column) + "," + std::to_string(row) + ";";
            }
        }
    }
    std::string drawn;
    const std::regex circle(
        R"(<circle class="zuvo-qr-cell-reveal" style="--zuvo-qr-reveal-delay:(\d+)ms" cx="(\d+)\.5" cy="(\d+)\.5" r="0\.4"/>)");
    for (auto match = std::sregex_iterator(svg.begin(), svg.end(), circle); match != std::sregex_iterator();
         ++match) {
        drawn += (*match)[2].str() + "," + (*match)[3].str() + ";";
        if ((*match)[3] == "1") {
            EXPECT_EQ((*match)[1], "9");
        }
        if ((*match)[3] == "20") {
            EXPECT_EQ((*match)[1], "183");
        }
    }
    EXPECT_EQ(drawn, expected);
}

TEST(PairingQrTest, TheStyleIsItsExactText) {
    const std::string svg = pairing_qr_svg("nostrpair://a").value();
    constexpr std::string_view opening = "<g fill=\"black\"><style>";
    const std::size_t start = svg.find(opening) + opening.size();
    const std::size_t end = svg.find("</style>");
    const std::string style = svg.substr(start, end - start);
    EXPECT_EQ(style.size(), 941u);
    EXPECT_TRUE(style.starts_with("@keyframes zuvo-qr-cell-reveal {\r\n  0% {\r\n    opacity: 0;\r\n"));
    EXPECT_TRUE(
        contains(style, "  50% {\r\n    opacity: 0.5;\r\n    transform: scale(1.1);\r\n  }\r\n\r\n  100% {"));
    EXPECT_TRUE(contains(style, "var(--zuvo-qr-reveal-delay, 0ms)\r\n    forwards;\r\n}\r\n\r\n@media"));
    EXPECT_TRUE(style.ends_with("    animation: none;\r\n  }\r\n}\r\n"));
}

TEST(PairingQrTest, ALinkTooLongForTheLargestSymbolIsRefused) {
    EXPECT_EQ(pairing_qr_svg(letters(2400)).error(), pairing_qr_failure);
    EXPECT_EQ(pairing_qr_svg(std::string("nostrpair://\0a", 14)).error(), pairing_qr_failure);
}

// The picture as a camera sees it once the dots have appeared: librsvg runs no animation, so the
// picture's own reduced-motion declarations are given as a user stylesheet (marked important, as a
// user's declarations must be to win over the page's).
std::string read_back(const std::string& svg, const testing::TemporaryFolder& folder) {
    const std::size_t media = svg.find("@media (prefers-reduced-motion: reduce) {");
    const std::size_t rule = svg.find('{', svg.find(".zuvo-qr-cell-reveal", media)) + 1;
    std::string declarations = svg.substr(rule, svg.find('}', rule) - rule);
    declarations = std::regex_replace(declarations, std::regex(";"), " !important;");
    std::ofstream(folder / "end-state.css") << ".zuvo-qr-cell-reveal {" << declarations << "}";
    std::ofstream(folder / "code.svg") << svg;
    const std::string render = "rsvg-convert -w 1200 -h 1200 -b white -s '" +
                               (folder / "end-state.css").string() + "' -o '" +
                               (folder / "code.png").string() + "' '" + (folder / "code.svg").string() + "'";
    EXPECT_EQ(testing::command_status(render), 0);
    return testing::command_output("zbarimg --quiet --raw -Sdisable -Sqrcode.enable '" +
                                   (folder / "code.png").string() + "' 2>/dev/null");
}

// zbar gives up on versions 31, 34 and 35 (links of about 1,400 to 1,450 and 1,650 to 1,800 bytes)
// once the centre is cleared, though it reads the same symbols whole; a pairing link with its one
// relay is under 300 bytes. The lengths below avoid those versions.
TEST(PairingQrTest, ScannersReadTheLinkBackFromThePicture) {
    const testing::TemporaryFolder folder;
    for (const std::size_t length : {50, 100, 200, 300, 500, 700, 900, 1100, 1350, 1500, 1600, 1850, 2000}) {
        std::string link = "nostrpair://" + std::string(64, 'c') + "?secret=";
        while (link.size() < length) {
            link += "&relay=wss%3A%2F%2Frelay%2Ezuvo%2Etest%2F" + std::to_string(link.size());
        }
        link.resize(length);
        EXPECT_EQ(read_back(pairing_qr_svg(link).value(), folder), link + "\n") << length;
    }
}

}  // namespace
}  // namespace zuvo::app::pairing
