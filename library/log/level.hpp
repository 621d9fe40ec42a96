#pragma once

#include <cstdint>
#include <iosfwd>
#include <string_view>

namespace yvo::log {

// A record passes when its level is at or above the logger's level.
enum class level : std::uint8_t
{
    detailed = 0,
    debug = 1,
    info = 2,
    warning = 3,
    error = 4,
    panic = 5,
};

// The name every sink writes; values outside the enumeration are "unknown".
std::string_view level_name(level lvl) noexcept;

// Writes the level's name.
std::ostream & operator<<(std::ostream & out, level lvl);

// Reads one word: a level name, or else a decimal number whose low 8 bits
// become the level. Without any digit the stream fails and `lvl` is kept.
std::istream & operator>>(std::istream & in, level & lvl);

} // namespace yvo::log
