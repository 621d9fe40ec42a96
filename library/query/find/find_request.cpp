#include "query/find/find_request.hpp"

#include <array>

namespace yvo::query {

std::span<const find_request::entry_type::name> find_request::entry_type::names() noexcept
{
    using kernel::entry_type;
    static constexpr std::array<name, 12> keywords{{
        {"BLOB", entry_type::blob},
        {"DOUBLE", entry_type::double_},
        {"INTEGER", entry_type::integer},
        {"INT", entry_type::integer},
        {"INT64", entry_type::integer},
        {"TAG", entry_type::tag},
        {"STRING", entry_type::string},
        {"TIMESTAMP", entry_type::timestamp},
        {"HSET", entry_type::hset},
        {"STREAM", entry_type::stream},
        {"DEQUE", entry_type::deque},
        {"TS", entry_type::ts},
    }};
    return keywords;
}

} // namespace yvo::query
