#pragma once

// A name of an entry together with its identifier.

#include "records/entries/id.hpp"
#include "util/slice.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace yvo {

// The start of a bucket: milliseconds since the Unix epoch.
using base_time_type = std::int64_t;

// `Text` is std::string for an owned name, const char * for a pointer to a
// zero-terminated one. The empty alias has an empty name and the null id.
template <typename Text = std::string> struct alias
{
    yvo::id id;
    Text name{};
};

// An owned alias whose identifier is that of `name`.
inline alias<> make_alias(std::string name)
{
    const yvo::id identifier = compute_alias_id(name);
    return {identifier, std::move(name)};
}

// The text of a name held as a slice: a final zero byte is not part of it.
inline std::string_view name_text(slice name) noexcept
{
    return name.no_terminal_null().as_string_view();
}

// Formats a name from one or two slices, each written as its text.
inline alias<> format_alias(fmt::format_string<std::string_view> format, slice first)
{
    return make_alias(fmt::format(format, name_text(first)));
}

inline alias<> format_alias(fmt::format_string<std::string_view, std::string_view> format, slice first,
                            slice second)
{
    return make_alias(fmt::format(format, name_text(first), name_text(second)));
}

} // namespace yvo
