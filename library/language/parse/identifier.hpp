#pragma once

#include "language/parse/json_path.hpp"
#include "records/entries/id.hpp"

#include <fmt/format.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace yvo::query {

// A possibly table-qualified column name, with the JSON path inside the
// column when there is one.
struct identifier
{
    // The digest of the qualifier (as an alias digest, zero byte included);
    // null when unqualified. A function of `qualifier` alone.
    yvo::id qualifier_id{};
    std::string qualifier;
    std::string name;
    query::json_path json_path;

    identifier() = default;
    explicit identifier(std::string name_only) : name{std::move(name_only)} {}
    identifier(std::string table, std::string column)
        : qualifier_id{compute_alias_id(table)}, qualifier{std::move(table)}, name{std::move(column)}
    {
    }

    // "t.c" or "c", followed by the JSON path text.
    std::string str() const;
    // Empty for no path; else "::JSON" then "->'key'" or "->3" per step, the
    // last step with "->>".
    std::string json_path_to_str() const;

    // The digest is not compared: it follows from the qualifier.
    friend bool operator==(const identifier & left, const identifier & right) noexcept
    {
        return left.qualifier == right.qualifier && left.name == right.name &&
               left.json_path == right.json_path;
    }
    // By qualifier text, name, then path (a key step before a position step,
    // a shorter path first); texts byte by byte. The digest takes no part.
    friend bool operator<(const identifier & left, const identifier & right) noexcept
    {
        return std::tie(left.qualifier, left.name, left.json_path) <
               std::tie(right.qualifier, right.name, right.json_path);
    }
};

// The name's hash folded into a seed taken from the qualifier's digest (0
// unqualified), then each path step: a key by its text's hash, a position as
// its value plus 1. Equal identifiers hash alike, since the digest follows
// from the qualifier.
std::size_t hash_value(const identifier & value) noexcept;

} // namespace yvo::query

template <> struct fmt::formatter<yvo::query::identifier> : fmt::formatter<std::string_view>
{
    auto format(const yvo::query::identifier & value, fmt::format_context & context) const
    {
        return fmt::formatter<std::string_view>::format(value.str(), context);
    }
};

template <> struct std::hash<yvo::query::identifier>
{
    std::size_t operator()(const yvo::query::identifier & value) const noexcept
    {
        return yvo::query::hash_value(value);
    }
};
