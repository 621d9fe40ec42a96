#pragma once

// The argument checks shared by the functions of the flat interface. Each
// failure throws yvo::api_exception at level error with its fixed message.

#include "errors/api_exception.hpp"
#include "records/entries/alias.hpp"
#include "records/entries/id.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace yvo {

// A caller's output pointer that was checked and reset.
template <typename T> class output_parameter
{
  public:
    explicit output_parameter(T * pointer) noexcept : pointer_{pointer} {}

    void set(T value) const noexcept { *pointer_ = value; }
    T * get() const noexcept { return pointer_; }

  private:
    T * pointer_;
};

} // namespace yvo

namespace yvo::api {

// The longest alias (or tag) in bytes.
inline constexpr std::size_t max_alias_length = 1024;

// Throws for a null pointer ("Got NULL {} output parameter"); otherwise
// stores `initial` through it.
template <typename T, typename U>
output_parameter<T> validate_out_param(T * pointer, std::string_view name, U initial)
{
    if (pointer == nullptr)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got NULL {} output parameter", name);
    *pointer = static_cast<T>(initial);
    return output_parameter<T>{pointer};
}

// A zero-terminated argument text of 1 to `max_length` bytes of UTF-8. Reads
// at most max_length + 1 bytes.
std::string_view validate_string(const char * text, std::string_view name, std::size_t max_length);

// An entry name checked as an alias: the id, the text, and its length
// counting the terminating zero.
struct unreserved_alias
{
    yvo::id id;
    const char * alias;
    std::size_t length_with_zero;
};

// An alias of at most 1024 bytes that does not begin with "..".
unreserved_alias validate_unreserved_alias(const char * alias);

// The same check with the name the messages use ("alias", "tag"), giving an
// owned alias.
yvo::alias<> validate_unreserved_alias_string(const char * text, std::string_view name);

} // namespace yvo::api
