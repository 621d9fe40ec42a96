#include "util/utf8.hpp"

#include <utf8.h>

namespace yvo::util {

bool is_valid_utf8(std::string_view text) noexcept
{
    return utf8::is_valid(text.begin(), text.end());
}

} // namespace yvo::util
