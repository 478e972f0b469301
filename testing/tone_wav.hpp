#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zuvo::testing {

// One second of a square tone as an 8 kHz, 8-bit mono WAV file: media a web view plays.
inline std::string tone_wav() {
    constexpr std::uint32_t rate = 8000;
    std::string samples(rate, '\0');
    for (std::size_t index = 0; index < samples.size(); ++index) {
        samples[index] = static_cast<char>(128 + (index % 18 < 9 ? 60 : -60));
    }
    const auto little = [](std::uint32_t value, int bytes) {
        std::string text;
        for (int index = 0; index < bytes; ++index) {
            text.push_back(static_cast<char>((value >> (8 * index)) & 0xFF));
        }
        return text;
    };
    return "RIFF" + little(36 + rate, 4) + "WAVEfmt " + little(16, 4) + little(1, 2) + little(1, 2) +
           little(rate, 4) + little(rate, 4) + little(1, 2) + little(8, 2) + "data" + little(rate, 4) +
           samples;
}

}  // namespace zuvo::testing
