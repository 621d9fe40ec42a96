#pragma once

namespace yvo::query {

// The NULL value of the query language: no data at all.
struct null_value
{
    friend constexpr bool operator==(null_value, null_value) noexcept { return true; }
};

} // namespace yvo::query
