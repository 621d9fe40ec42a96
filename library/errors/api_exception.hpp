#pragma once

#include "log/level.hpp"

#include <yvo/error.h>

#include <fmt/format.h>

#include <exception>
#include <string>

namespace yvo {

// A precise failure for the caller of the flat interface: the code to return
// and the message that becomes the handle's last error. Thrown by argument
// checks and by library code; the call frame turns it into its code. Making
// one logs nothing.
class api_exception : public std::exception
{
  public:
    template <typename... Args>
    api_exception(yvo_error_t code, log::level level, fmt::format_string<Args...> format, Args &&... args)
        : message_{fmt::format(format, std::forward<Args>(args)...)}, code_{code}, level_{level}
    {
    }

    const char * what() const noexcept override { return message_.c_str(); }

    yvo_error_t code() const noexcept { return code_; }
    log::level level() const noexcept { return level_; }

  private:
    std::string message_;
    yvo_error_t code_;
    log::level level_;
};

// An argument the caller got wrong: yvo_e_invalid_argument with the message.
template <typename... Args>
[[noreturn]] void refuse_argument(fmt::format_string<Args...> format, Args &&... args)
{
    throw api_exception(yvo_e_invalid_argument, log::level::error, format, std::forward<Args>(args)...);
}

// A library failure known only by its code; its text is the code's text.
class api_error_exception : public std::exception
{
  public:
    explicit api_error_exception(yvo_error_t code) noexcept : code_{code} {}

    const char * what() const noexcept override;

    yvo_error_t code() const noexcept { return code_; }

  private:
    yvo_error_t code_;
};

} // namespace yvo
