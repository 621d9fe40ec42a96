// Any value as a row selection: the operand of AND, OR and NOT and the final
// verdict of a client-side filter.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operators.hpp"

#include <cmath>

namespace yvo::query {
namespace {

// The truth of one value or element.
bool truth(bool b) noexcept
{
    return b;
}
bool truth(std::int64_t v) noexcept
{
    return (static_cast<std::uint64_t>(v) & 0x7FFF'FFFF'FFFF'FFFFu) != 0;
}
bool truth(double d) noexcept
{
    return !std::isnan(d) && d != 0;
}
bool truth(const timespec & t) noexcept
{
    return !t.is_null() && (t.tv_sec != 0 || t.tv_nsec != 0);
}
bool truth(const std::string & s) noexcept
{
    return !s.empty();
}
bool truth(const slice & s) noexcept
{
    return !text_null(s);
}
bool truth(const blob_value & b) noexcept
{
    return !text_null(b);
}

column_condition_type whole(bool selected)
{
    return column_condition_type::whole(selected ? selection_state::all_rows : selection_state::no_rows);
}

template <typename T> column_condition_type rows_of(std::span<const T> run)
{
    return column_condition_type::per_rows(
        raw_timeseries_bitmap::from_rows(run.size(), [run](std::size_t i) { return truth(run[i]); }));
}

} // namespace

column_condition_type unwrap(std::span<const bool> column)
{
    return rows_of(column);
}

column_condition_type to_column_condition_type(const evaluator_value & value)
{
    return std::visit(
        [](const auto & held) -> column_condition_type {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, column_condition_type>)
                return held;
            else if constexpr (std::is_same_v<T, null_value>)
                return whole(false);
            else if constexpr (std::is_same_v<T, regex_reference> || std::is_same_v<T, find_reference>)
                return column_condition_type::whole(selection_state::undetermined);
            else if constexpr (std::is_same_v<T, string_reference>)
                return whole(held.value != nullptr && !held.value->empty());
            else if constexpr (requires {
                                   held.data();
                                   held.size();
                               } &&
                               !std::is_same_v<T, std::string>)
                return rows_of(std::span{held.data(), held.size()});
            else
                return whole(truth(held));
        },
        value);
}

column_condition_type invert(column_condition_type selection)
{
    switch (selection.state) {
    case selection_state::all_rows:
        return column_condition_type::whole(selection_state::no_rows);
    case selection_state::no_rows:
        return column_condition_type::whole(selection_state::all_rows);
    case selection_state::per_row:
        // flip() keeps the bits past the row count clear.
        selection.rows.bits.flip();
        return selection;
    default:
        return selection;
    }
}

} // namespace yvo::query
