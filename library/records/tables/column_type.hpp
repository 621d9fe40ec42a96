#pragma once

#include <cstdint>
#include <string_view>

namespace yvo::kernel {

// The value type of a table column, numbered as the cluster stores it.
// Decoded records keep any byte, so values beyond `symbol` can occur.
enum class column_type : std::uint8_t
{
    double_ = 0,
    blob = 1,
    int64 = 2,
    timestamp = 3,
    string = 4,
    symbol = 5,
};

// "double", "blob", "int64", "timestamp", "string", "symbol"; "unknown" for
// any other value.
constexpr std::string_view column_type_name(column_type type) noexcept
{
    switch (type) {
    case column_type::double_:
        return "double";
    case column_type::blob:
        return "blob";
    case column_type::int64:
        return "int64";
    case column_type::timestamp:
        return "timestamp";
    case column_type::string:
        return "string";
    case column_type::symbol:
        return "symbol";
    }
    return "unknown";
}

} // namespace yvo::kernel
