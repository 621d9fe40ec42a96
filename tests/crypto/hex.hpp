#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::test {

inline std::vector<std::uint8_t> from_hex(std::string_view text)
{
    auto nibble = [](char c) -> std::uint8_t {
        if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
        if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
        if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
        throw std::invalid_argument("not a hex digit");
    };
    std::vector<std::uint8_t> bytes;
    for (std::size_t k = 0; k + 1 < text.size(); k += 2) {
        if (text[k] == ' ') {
            --k;
            continue;
        }
        bytes.push_back(static_cast<std::uint8_t>(nibble(text[k]) << 4 | nibble(text[k + 1])));
    }
    return bytes;
}

inline std::string to_hex(const std::uint8_t * data, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t k = 0; k < size; ++k) {
        text += digits[data[k] >> 4];
        text += digits[data[k] & 15];
    }
    return text;
}

inline std::string to_hex(const std::vector<std::uint8_t> & bytes)
{
    return to_hex(bytes.data(), bytes.size());
}

} // namespace yvo::test
