#include "util/utf8.hpp"

#include <utf8.h>

#include <cstdint>
#include <cstring>

namespace yvo::util {

bool is_valid_utf8(std::string_view text) noexcept
{
    // Most texts a push carries are ASCII: eight bytes at a time while no
    // byte has its high bit, then the full check from the first that does.
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, sizeof word);
        if ((word & 0x8080808080808080ull) != 0) break;
    }
    while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
    return utf8::is_valid(text.begin() + static_cast<std::ptrdiff_t>(at), text.end());
}

} // namespace yvo::util
