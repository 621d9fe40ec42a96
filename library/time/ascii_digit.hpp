#pragma once

// The one test of a decimal digit that every reader of texts shares: '0' to
// '9' and nothing else, whatever the locale (std::isdigit reads the locale
// and takes an unsigned char, not a char). It lives at the bottom of the
// layers so that the time texts can use it too.

namespace yvo::util {

constexpr bool is_digit(char c) noexcept
{
    return static_cast<unsigned char>(c - '0') <= 9;
}

} // namespace yvo::util
