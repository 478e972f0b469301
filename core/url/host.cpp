/*
 * Turns the host part of a URL into its kind and its normal written form, or a reason for refusing
 * it. Brackets lead to the IPv6 parser, the opaque syntax to a plain character check; any other
 * input is percent-decoded, checked as UTF-8 and mapped to an ASCII domain. Only that mapped form
 * is tested for being an IPv4 address. Addresses are parsed to numbers and written out anew, so
 * different spellings of one address end as the same text.
 */
#include "core/url/host.hpp"
#include "core/text/hex.hpp"

#include <array>
#include <cstdint>
#include <vector>

#include "core/text/utf8.hpp"
#include "core/url/domain_to_ascii.hpp"
#include "core/url/forbidden_code_points.hpp"
#include "core/url/percent_encoding.hpp"

namespace zuvo::url {

namespace {

using Ipv6Pieces = std::array<std::uint16_t, 8>;

bool is_ascii_digit_char(char c) {
    return c >= '0' && c <= '9';
}

// There is at least one part, even for empty text, so callers may use back() unchecked. Empty
// parts are kept: "1.2." gives "1", "2" and "".
std::vector<std::string_view> split_on_dots(std::string_view text) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = text.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(text.substr(start));
            return parts;
        }
        parts.push_back(text.substr(start, dot - start));
        start = dot + 1;
    }
}

// Values beyond 32 bits are all refused later, so the number saturates instead of wrapping.
constexpr std::uint64_t saturated_number = std::uint64_t{1} << 40;

std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) {
    if (input.empty()) {
        return std::nullopt;
    }
    int radix = 10;
    // A bare "0x" leaves no digits and reads as 0.
    if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
        input.remove_prefix(2);
        // A lone "0" stays decimal. "010" reads as 8, and "08" is refused because 8 is no octal
        // digit.
        radix = 16;
    } else if (input.size() >= 2 && input[0] == '0') {
        input.remove_prefix(1);
        radix = 8;
    }
    std::uint64_t value = 0;
    for (const char c : input) {
        const int digit = text::hex_digit_value(c);
        if (digit < 0 || digit >= radix) {
            return std::nullopt;
        }
        // The clamp at each step keeps the next product below 2^45, so 64 bits cannot overflow
        // however many digits follow.
        value = std::min(value * static_cast<std::uint64_t>(radix) + static_cast<std::uint64_t>(digit),
                         saturated_number);
    }
    return value;
}

bool ends_in_a_number(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty()) {
        if (parts.size() == 1) {
            return false;
        }
        // One trailing dot is ignored, so "1.2.3.4." still counts as ending in a number.
        parts.pop_back();
    }
    const std::string_view last = parts.back();
    // Digits alone are enough, even if they are no valid number: "a.08" answers true, so the host
    // is then refused as a bad IPv4 address instead of passing as a domain.
    if (!last.empty() && std::ranges::all_of(last, is_ascii_digit_char)) {
        return true;
    }
    return parse_ipv4_number(last).has_value();
}

std::optional<std::uint32_t> parse_ipv4(std::string_view input) {
    auto parts = split_on_dots(input);
    if (parts.back().empty() && parts.size() > 1) {
        parts.pop_back();
    }
    if (parts.size() > 4) {
        return std::nullopt;
    }
    std::vector<std::uint64_t> numbers;
    for (const std::string_view part : parts) {
        const auto number = parse_ipv4_number(part);
        if (!number) {
            return std::nullopt;
        }
        numbers.push_back(*number);
    }
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        if (numbers[index] > 255) {
            return std::nullopt;
        }
    }
    // The last number fills all the bytes the earlier ones leave: four numbers give a limit of
    // 2^8, two give 2^24, and one gives 2^32, which is why the shift is done in 64 bits.
    const std::uint64_t limit = std::uint64_t{1} << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) {
        return std::nullopt;
    }
    std::uint64_t address = numbers.back();
    for (std::size_t index = 0; index + 1 < numbers.size(); ++index) {
        // Earlier numbers take the bytes from the top down: "1.2" is (1 << 24) + 2, written as
        // 1.0.0.2.
        address += numbers[index] << (8 * (3 - index));
    }
    return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
    std::string output;
    for (int shift = 24; shift >= 0; shift -= 8) {
        output += std::to_string((address >> shift) & 0xFF);
        if (shift > 0) {
            output.push_back('.');
        }
    }
    return output;
}

// Fills the pieces from the left and remembers in `compress` where "::" stood; the pieces read
// after it are moved to the end once the whole text is known.
std::optional<Ipv6Pieces> parse_ipv6(std::string_view input) {
    Ipv6Pieces address{};
    std::size_t piece_index = 0;
    std::optional<std::size_t> compress;
    std::size_t pointer = 0;
    // -1 marks the end of the input. The cast to unsigned char keeps a byte 0xFF at 255, apart
    // from that mark.
    const auto at = [&](std::size_t index) -> int {
        return index < input.size() ? static_cast<unsigned char>(input[index]) : -1;
    };
    if (at(pointer) == ':') {
        if (at(pointer + 1) != ':') {
            return std::nullopt;
        }
        pointer += 2;
        // The gap itself counts as one piece, which stays zero, so "::" takes the place of at
        // least one piece.
        ++piece_index;
        compress = piece_index;
    }
    while (at(pointer) != -1) {
        // Checked before each piece, since the writes below index the array without a check of
        // their own.
        if (piece_index == 8) {
            return std::nullopt;
        }
        // The colon after a piece is consumed along with that piece, so one met here completes a
        // "::". A second gap would leave the lengths of both undecided.
        if (at(pointer) == ':') {
            if (compress) {
                return std::nullopt;
            }
            ++pointer;
            ++piece_index;
            compress = piece_index;
            continue;
        }
        unsigned value = 0;
        std::size_t length = 0;
        // Stops after four digits, so value fits 16 bits; a fifth digit is then refused below,
        // being neither a colon nor the end.
        while (length < 4 && at(pointer) != -1 &&
               text::hex_digit_value(static_cast<char>(at(pointer))) >= 0) {
            value =
                value * 0x10 + static_cast<unsigned>(text::hex_digit_value(static_cast<char>(at(pointer))));
            ++pointer;
            ++length;
        }
        if (at(pointer) == '.') {
            if (length == 0) {
                return std::nullopt;
            }
            // The digits just read as hexadecimal were the first decimal number of a dotted tail,
            // so they are read again.
            pointer -= length;
            // The dotted tail fills two pieces and can start no later than piece 6.
            if (piece_index > 6) {
                return std::nullopt;
            }
            std::size_t numbers_seen = 0;
            while (at(pointer) != -1) {
                std::optional<unsigned> ipv4_piece;
                if (numbers_seen > 0) {
                    if (at(pointer) == '.' && numbers_seen < 4) {
                        ++pointer;
                    } else {
                        return std::nullopt;
                    }
                }
                if (at(pointer) == -1 || !is_ascii_digit_char(static_cast<char>(at(pointer)))) {
                    return std::nullopt;
                }
                while (at(pointer) != -1 && is_ascii_digit_char(static_cast<char>(at(pointer)))) {
                    const unsigned number = static_cast<unsigned>(at(pointer) - '0');
                    // The optional tells "no digit yet" from a 0 already read, so "0" passes and
                    // "01" is refused.
                    if (!ipv4_piece) {
                        ipv4_piece = number;
                    } else if (*ipv4_piece == 0) {
                        return std::nullopt;
                    } else {
                        ipv4_piece = *ipv4_piece * 10 + number;
                    }
                    if (*ipv4_piece > 255) {
                        return std::nullopt;
                    }
                    ++pointer;
                }
                // Two numbers share a piece: "192.168" gives 192 * 256 + 168 = 0xC0A8. This relies
                // on the array starting as zeros.
                address[piece_index] = static_cast<std::uint16_t>(address[piece_index] * 0x100 + *ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) {
                    ++piece_index;
                }
            }
            if (numbers_seen != 4) {
                return std::nullopt;
            }
            break;
        }
        if (at(pointer) == ':') {
            ++pointer;
            // A single colon may not end the address: "1:2:" is refused, while in "1::" another
            // colon follows and the gap branch takes it.
            if (at(pointer) == -1) {
                return std::nullopt;
            }
        } else if (at(pointer) != -1) {
            return std::nullopt;
        }
        address[piece_index] = static_cast<std::uint16_t>(value);
        ++piece_index;
    }
    // Moves the pieces after the gap to the end, last one first. For "1::2" the array holds 1, 0,
    // 2, with compress 2 and piece_index 3; one swap exchanges places 2 and 7, which gives 1, six
    // zeros and 2.
    if (compress) {
        std::size_t swaps = piece_index - *compress;
        piece_index = 7;
        while (piece_index != 0 && swaps > 0) {
            std::swap(address[piece_index], address[*compress + swaps - 1]);
            --piece_index;
            --swaps;
        }
    } else if (piece_index != 8) {
        return std::nullopt;
    }
    return address;
}

std::string serialise_ipv6(const Ipv6Pieces& address) {
    // The first longest run of two or more zero pieces is written as "::".
    std::optional<std::size_t> compress;
    // Starting at 1 and replacing only on a longer run leaves a single zero piece written as "0"
    // and lets the first of equal runs win.
    std::size_t longest = 1;
    for (std::size_t start = 0; start < 8;) {
        if (address[start] != 0) {
            ++start;
            continue;
        }
        std::size_t end = start;
        while (end < 8 && address[end] == 0) {
            ++end;
        }
        if (end - start > longest) {
            longest = end - start;
            compress = start;
        }
        start = end;
    }
    std::string output = "[";
    bool ignore_zero = false;
    for (std::size_t index = 0; index < 8; ++index) {
        if (ignore_zero && address[index] == 0) {
            continue;
        }
        ignore_zero = false;
        if (compress == index) {
            // Past index 0 the piece before has already written its colon, so one more completes
            // "::"; at index 0 both are needed.
            output += index == 0 ? "::" : ":";
            ignore_zero = true;
            continue;
        }
        const std::uint16_t piece = address[index];
        bool started = false;
        for (int shift = 12; shift >= 0; shift -= 4) {
            const unsigned digit = (piece >> shift) & 0x0F;
            // Leading zeros are dropped, but the last digit is written regardless, so 0x00A0 gives
            // "a0" and 0 gives "0".
            if (digit != 0 || started || shift == 0) {
                output.push_back(text::lower_hex_digits[digit]);
                started = true;
            }
        }
        if (index != 7) {
            output.push_back(':');
        }
    }
    output.push_back(']');
    return output;
}

std::expected<Host, UrlFailure> parse_opaque_host(std::string_view input) {
    // The check runs on the raw input, with no percent-decoding. "%" is not among the refused
    // characters, and an empty input is not refused here.
    for (const char c : input) {
        if (is_forbidden_host_code_point(c)) {
            return std::unexpected(UrlFailure::InvalidDomainCharacter);
        }
    }
    Host host{HostKind::Opaque, {}};
    append_percent_encoded(host.text, input, EncodeSet::C0Control);
    return host;
}

}  // namespace

std::expected<Host, UrlFailure> parse_host_reporting(std::string_view input, HostSyntax syntax) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2) {
            return std::unexpected(UrlFailure::InvalidIpv6Address);
        }
        const auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(UrlFailure::InvalidIpv6Address);
        }
        return Host{HostKind::Ipv6, serialise_ipv6(*address)};
    }
    if (syntax == HostSyntax::Opaque) {
        return parse_opaque_host(input);
    }
    // Decoding comes first so that the later checks see the characters an escape stands for: "%2F"
    // is refused just as "/" is.
    const std::string domain = percent_decode(input);
    // Bytes that are not UTF-8 would decode to U+FFFD, which no domain may hold.
    if (!text::is_valid_utf8(domain)) {
        return std::unexpected(UrlFailure::InvalidInternationalDomainName);
    }
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) {
        if (domain.empty()) {
            return std::unexpected(UrlFailure::EmptyHost);
        }
        // An ASCII domain fails only for a code point no domain may hold.
        const bool forbidden =
            std::ranges::any_of(domain, [](char c) { return is_forbidden_domain_code_point(c); });
        return std::unexpected(forbidden ? UrlFailure::InvalidDomainCharacter
                                         : UrlFailure::InvalidInternationalDomainName);
    }
    // The test uses the mapped form, so digits that UTS 46 maps to ASCII count too. "0x7f.1" ends
    // in a number and becomes 127.0.0.1.
    if (ends_in_a_number(*ascii_domain)) {
        const auto address = parse_ipv4(*ascii_domain);
        if (!address) {
            return std::unexpected(UrlFailure::InvalidIpv4Address);
        }
        return Host{HostKind::Ipv4, serialise_ipv4(*address)};
    }
    return Host{HostKind::Domain, std::move(*ascii_domain)};
}

// Same parsing, for callers that need no reason for a refusal.
std::optional<Host> parse_host(std::string_view input, HostSyntax syntax) {
    auto host = parse_host_reporting(input, syntax);
    if (!host) {
        return std::nullopt;
    }
    return std::move(*host);
}

}  // namespace zuvo::url
