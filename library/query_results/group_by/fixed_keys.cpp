#include "query_results/group_by/fixed_keys.hpp"

#include "query_results/group_by/make_group.hpp"
#include "records/aggregation/values_tuple_format.hpp"

#include <cstddef>
#include <type_traits>
#include <variant>

namespace yvo::query::detail {
namespace {

// The tag and the width in words of a cursor's values, 0 words for a kind
// of no fixed width.
template <typename T> constexpr std::uint8_t fixed_tag_of() noexcept
{
    namespace format = aggregation::tuple_format;
    if constexpr (std::is_same_v<T, std::int64_t>)
        return format::tag_int64;
    else if constexpr (std::is_same_v<T, double>)
        return format::tag_double;
    else
        return format::tag_timestamp;
}

template <typename T> constexpr std::size_t fixed_words_of() noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
        return 1;
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return 2;
    else
        return 0;
}

static_assert(sizeof(yvo::timespec) == 16 && offsetof(yvo::timespec, tv_nsec) == 8);

} // namespace

std::optional<fixed_key_columns> find_fixed_key_columns(const group_clause & clause,
                                                        const column_iterators & keys) noexcept
{
    fixed_key_columns columns;
    if (clause.columns.empty()) return columns;
    if (!has_fixed_width_keys(clause, keys) || keys.begins.size() > most_fixed_words) return std::nullopt;
    columns.keyed = true;
    for (const column_cursor & cursor : keys.begins) {
        const bool fits = std::visit(
            [&columns](const auto & at) {
                using value_type = typename std::remove_cvref_t<decltype(at)>::value_type;
                constexpr std::size_t width = fixed_words_of<value_type>();
                if constexpr (width == 0) {
                    return false;
                } else {
                    if (columns.word_count + width > most_fixed_words) return false;
                    const auto * first = reinterpret_cast<const unsigned char *>(at.value);
                    for (std::size_t w = 0; w < width; ++w)
                        columns.words[columns.word_count++] = {first + 8 * w, sizeof(value_type)};
                    columns.tags[columns.column_count++] = fixed_tag_of<value_type>();
                    return true;
                }
            },
            cursor);
        if (!fits) return std::nullopt;
    }
    return columns;
}

void advance_key_cursors(column_iterators & keys, std::size_t rows) noexcept
{
    for (column_cursor & cursor : keys.begins)
        std::visit(
            [rows](auto & at) {
                at.time += rows;
                at.value += rows;
            },
            cursor);
}

aggregation::values_tuple encode_fixed_key(std::uint8_t * bytes, const fixed_key_columns & columns,
                                           const std::uint64_t * words) noexcept
{
    namespace format = aggregation::tuple_format;
    if (!columns.keyed) return {};
    std::uint8_t * at = bytes + aggregation::values_tuple::header_size;
    const std::uint64_t * word = words;
    for (std::size_t c = 0; c < columns.column_count; ++c) {
        *at++ = columns.tags[c];
        at = format::store(at, *word++);
        if (columns.tags[c] == format::tag_timestamp) at = format::store(at, *word++);
    }
    format::store(bytes, static_cast<std::uint32_t>(at - bytes));
    bytes[4] = static_cast<std::uint8_t>(columns.column_count);
    return aggregation::values_tuple::view_written(bytes);
}

} // namespace yvo::query::detail
