#pragma once

// Read-only views of operands: a list and a column of one element kind are
// the same run to every operator.

#include "query_results/expressions/evaluator_value.hpp"

#include <cstring>
#include <string_view>

namespace yvo::query {

inline bool is_run(value_kind kind) noexcept
{
    return kind >= value_kind::int64_list;
}

// The elements of a list or column of T; empty when the value holds none.
template <typename T> std::span<const T> run_of(const evaluator_value & value) noexcept
{
    if (const auto * list = std::get_if<std::vector<T>>(&value)) return {list->data(), list->size()};
    if (const auto * column = std::get_if<std::span<const T>>(&value)) return *column;
    return {};
}

// The element count of a list or column; 0 for a single value.
inline std::size_t run_size(const evaluator_value & value) noexcept
{
    return std::visit(
        []<typename V>(const V & held) -> std::size_t {
            if constexpr (requires { held.size(); } && !std::is_same_v<V, std::string>)
                return held.size();
            else
                return 0;
        },
        value);
}

// The text of a string or string reference.
inline std::string_view string_of(const evaluator_value & value) noexcept
{
    if (const auto * s = std::get_if<std::string>(&value)) return *s;
    if (const auto * r = std::get_if<string_reference>(&value))
        return r->value == nullptr ? std::string_view{} : *r->value;
    return {};
}

// Bytes of the text element kinds. A slice or blob with an unset pointer
// holds none.
inline std::string_view bytes_of(const std::string & s) noexcept
{
    return s;
}
inline std::string_view bytes_of(std::string_view s) noexcept
{
    return s;
}
inline std::string_view bytes_between(const std::uint8_t * first, const std::uint8_t * last) noexcept
{
    if (first == nullptr || last == nullptr || last < first) return {};
    return {reinterpret_cast<const char *>(first), static_cast<std::size_t>(last - first)};
}
inline std::string_view bytes_of(const slice & s) noexcept
{
    return bytes_between(s.begin(), s.end());
}
inline std::string_view bytes_of(const blob_value & b) noexcept
{
    return b == nullptr ? std::string_view{} : bytes_between(b->begin(), b->end());
}

// NULL as the evaluator reads text elements: an empty string, a slice
// without bytes (either end unset counts as none), a blob without bytes.
inline bool text_null(const std::string & s) noexcept
{
    return s.empty();
}
inline bool text_null(std::string_view s) noexcept
{
    return s.empty();
}
inline bool text_null(const slice & s) noexcept
{
    return s.empty();
}
inline bool text_null(const blob_value & b) noexcept
{
    return bytes_of(b).empty();
}

// Unsigned bytes over the shorter length, then the shorter first.
inline int compare_bytes(std::string_view a, std::string_view b) noexcept
{
    const std::size_t common = a.size() < b.size() ? a.size() : b.size();
    if (common != 0)
        if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c < 0 ? -1 : 1;
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}
inline bool equal_bytes(std::string_view a, std::string_view b) noexcept
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

} // namespace yvo::query
