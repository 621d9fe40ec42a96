#include "network/server_address.hpp"

#include "time/ascii_digit.hpp"

#include <limits>

namespace yvo::network {

namespace {

bool is_ascii(char c) noexcept
{
    return static_cast<unsigned char>(c) < 0x80;
}

bool is_plain_host_byte(char c) noexcept
{
    return is_ascii(c) && c != ':' && c != '[' && c != ']';
}

bool read_host(std::string_view text, std::size_t & position, std::string & host)
{
    std::size_t end = position;
    if (end < text.size() && text[end] == '[') {
        const std::size_t first = ++end;
        while (end < text.size() && is_ascii(text[end]) && text[end] != ']')
            ++end;
        if (end == first || end == text.size() || text[end] != ']') return false;
        host.assign(text.substr(first, end - first));
        position = end + 1;
        return true;
    }
    while (end < text.size() && is_plain_host_byte(text[end]))
        ++end;
    if (end == position) return false;
    host.assign(text.substr(position, end - position));
    position = end;
    return true;
}

// Every digit belongs to the port; the value saturates once past the limit so
// that long runs of digits cannot overflow.
bool read_port(std::string_view text, std::size_t & position, std::uint16_t & port)
{
    constexpr std::uint32_t limit = std::numeric_limits<std::uint16_t>::max();
    std::size_t end = position;
    std::uint32_t value = 0;
    while (end < text.size() && util::is_digit(text[end])) {
        value = value * 10 + static_cast<std::uint32_t>(text[end] - '0');
        if (value > limit) value = limit + 1;
        ++end;
    }
    if (end == position || value > limit) return false;
    port = static_cast<std::uint16_t>(value);
    position = end;
    return true;
}

} // namespace

address_reading read_server_address(std::string_view text, std::size_t & position, server_address & address)
{
    std::size_t cursor = position;
    if (!read_host(text, cursor, address.host)) return address_reading::no_host;
    if (cursor == text.size() || text[cursor] != ':') return address_reading::bad_port;
    ++cursor;
    if (!read_port(text, cursor, address.port)) return address_reading::bad_port;
    position = cursor;
    return address_reading::read;
}

} // namespace yvo::network
