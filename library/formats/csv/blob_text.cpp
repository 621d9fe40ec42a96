#include "formats/csv/blob_text.hpp"

namespace yvo::query {

namespace {

int hex_digit_value(char c) noexcept
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

void append_blob_text(std::string & out, const char * data, std::size_t size)
{
    static constexpr char digits[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        if (byte >= 32 && byte <= 126 && byte != '\\' && byte != '\'' && byte != '"') {
            out.push_back(static_cast<char>(byte));
            continue;
        }
        const char escaped[4] = {'\\', 'x', digits[byte >> 4], digits[byte & 15]};
        out.append(escaped, sizeof escaped);
    }
}

std::size_t decode_blob_text(std::byte * to, const char * text, std::size_t size) noexcept
{
    std::size_t written = 0;
    for (std::size_t i = 0; i < size;) {
        if (text[i] == '\\' && i + 3 < size && text[i + 1] == 'x') {
            const int high = hex_digit_value(text[i + 2]);
            const int low = hex_digit_value(text[i + 3]);
            if (high >= 0 && low >= 0) {
                to[written++] = static_cast<std::byte>(high * 16 + low);
                i += 4;
                continue;
            }
        }
        to[written++] = static_cast<std::byte>(text[i]);
        ++i;
    }
    return written;
}

} // namespace yvo::query
