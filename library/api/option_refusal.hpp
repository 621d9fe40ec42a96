#pragma once

// A refused option names its bound: the code's own text ("The argument is
// invalid.") does not say which values the option takes. The reason follows
// that text on a line of its own, as a failed statement's reasons do, so
// that a caller who matches the code's text still finds it first.

#include "errors/api_exception.hpp"

#include <yvo/error.h>

#include <fmt/format.h>

#include <utility>

namespace yvo::api {

// `code` as the handle's setter returned it: when it is `refused`, the call
// fails with it, its text and then `format`'s as the last error; any other
// code is returned.
template <typename... Args>
yvo_error_t say_why_refused(yvo_error_t code, yvo_error_t refused, fmt::format_string<Args...> format,
                            Args &&... args)
{
    if (code != refused) return code;
    throw api_exception(code, log::level::error, "{}\n{}", yvo_error(code),
                        fmt::format(format, std::forward<Args>(args)...));
}

} // namespace yvo::api
