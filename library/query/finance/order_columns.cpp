#include "query/finance/order_columns.hpp"

#include "util/variant_columns.hpp"

#include <boost/sort/pdqsort/pdqsort.hpp>
#include <boost/sort/spreadsort/integer_sort.hpp>

#include <algorithm>
#include <limits>
#include <numeric>
#include <utility>

namespace yvo::finance {

std::size_t column_length(const order_column & column) noexcept
{
    return std::visit([](const auto & values) { return values.size(); }, column);
}

std::size_t results_rows_count(const order_columns & columns) noexcept
{
    return columns.empty() ? 0 : column_length(columns.front());
}

order_column make_empty_column(order_column_kind kind)
{
    switch (kind) {
    case order_column_kind::float64:
        return column_vector<double>{};
    case order_column_kind::int64:
        return column_vector<std::int64_t>{};
    case order_column_kind::timestamp:
        return column_vector<yvo::timespec>{};
    case order_column_kind::text:
        return column_vector<std::string>{};
    case order_column_kind::view:
        return column_vector<yvo::slice>{};
    }
    return column_vector<double>{};
}

bool columns_have_one_length(const order_columns & columns) noexcept
{
    const std::size_t rows = results_rows_count(columns);
    return std::ranges::all_of(columns, [rows](const order_column & c) { return column_length(c) == rows; });
}

bool columns_have_kinds(const order_columns & columns, std::span<const order_column_kind> kinds) noexcept
{
    if (columns.size() != kinds.size()) return false;
    for (std::size_t k = 0; k < kinds.size(); ++k)
        if (columns[k].index() != static_cast<std::size_t>(kinds[k])) return false;
    return true;
}

void apply_permutation(order_columns & columns, std::span<const std::uint32_t> order)
{
    for (order_column & column : columns)
        std::visit(
            [&](auto & values) {
                std::remove_reference_t<decltype(values)> moved;
                moved.reserve(values.size());
                for (std::uint32_t from : order)
                    moved.push_back(std::move(values[from]));
                values = std::move(moved);
            },
            column);
}

yvo_error_t append_rows(order_columns & head, order_columns && tail)
{
    if (head.size() != tail.size()) return yvo_e_internal_local;
    for (std::size_t k = 0; k < head.size(); ++k)
        if (head[k].index() != tail[k].index()) return yvo_e_internal_local;
    util::append_column_values(head, tail);
    head.text.merge(std::move(tail.text));
    return yvo_e_ok;
}

namespace {

// Signed keys flipped into unsigned order, so that the radix path (which
// reads unsigned bits) and the comparison path agree on negative keys.
std::uint64_t biased(std::int64_t key) noexcept
{
    return static_cast<std::uint64_t>(key) ^ (std::uint64_t{1} << 63);
}

struct keyed_row
{
    std::uint64_t high;
    std::uint64_t low;
    std::uint32_t row;
};

std::vector<std::uint32_t> sort_keyed(std::vector<keyed_row> & rows, bool two_words)
{
    const auto less = [](const keyed_row & a, const keyed_row & b) {
        return a.high != b.high ? a.high < b.high : a.low < b.low;
    };
    if (rows.size() < 1000) {
        boost::sort::pdqsort(rows.begin(), rows.end(), less);
    } else {
        boost::sort::spreadsort::integer_sort(
            rows.begin(), rows.end(), [](const keyed_row & r, unsigned shift) { return r.high >> shift; },
            [](const keyed_row & a, const keyed_row & b) { return a.high < b.high; });
        if (two_words) {
            auto first = rows.begin();
            while (first != rows.end()) {
                auto last = std::find_if(first, rows.end(),
                                         [&](const keyed_row & r) { return r.high != first->high; });
                boost::sort::pdqsort(first, last, less);
                first = last;
            }
        }
    }
    std::vector<std::uint32_t> order(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        order[i] = rows[i].row;
    return order;
}

template <typename Key, typename Less>
std::vector<std::uint32_t> merge_runs(std::span<const Key> keys, std::size_t n, Less less)
{
    std::vector<std::uint32_t> first(n), second(keys.size() - n), order;
    std::iota(first.begin(), first.end(), 0u);
    std::iota(second.begin(), second.end(), static_cast<std::uint32_t>(n));
    order.reserve(keys.size());
    std::merge(first.begin(), first.end(), second.begin(), second.end(), std::back_inserter(order),
               [&](std::uint32_t a, std::uint32_t b) { return less(keys[a], keys[b]); });
    return order;
}

} // namespace

std::vector<std::uint32_t> sorted_permutation(std::span<const std::int64_t> keys)
{
    std::vector<keyed_row> rows(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        rows[i] = {biased(keys[i]), 0, static_cast<std::uint32_t>(i)};
    return sort_keyed(rows, false);
}

std::vector<std::uint32_t> sorted_permutation(std::span<const yvo::timespec> keys)
{
    std::vector<keyed_row> rows(keys.size());
    for (std::size_t i = 0; i < keys.size(); ++i)
        rows[i] = {biased(keys[i].tv_sec), biased(keys[i].tv_nsec), static_cast<std::uint32_t>(i)};
    return sort_keyed(rows, true);
}

std::vector<std::uint32_t> merged_permutation(std::span<const std::int64_t> keys, std::size_t n)
{
    return merge_runs(keys, n, std::less<>{});
}

std::vector<std::uint32_t> merged_permutation(std::span<const yvo::timespec> keys, std::size_t n)
{
    return merge_runs(keys, n, std::less<>{});
}

} // namespace yvo::finance
