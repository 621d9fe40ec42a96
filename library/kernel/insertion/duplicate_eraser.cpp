#include "kernel/insertion/duplicate_eraser.hpp"

#include "records/aggregation/null_values.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <type_traits>

namespace yvo::kernel::primitive {

namespace {

bool empty_slice(yvo::slice s) noexcept
{
    return s.data() == nullptr || s.size() == 0;
}

// The relative difference of two doubles, as duplicates are judged.
double relative_difference(double a, double b) noexcept
{
    constexpr double largest = std::numeric_limits<double>::max();
    constexpr double smallest_normal = std::numeric_limits<double>::min();
    const double ma = std::fabs(a);
    const double mb = std::fabs(b);
    if (ma > largest || mb > largest) {
        if (a == b) return 0.0;
        return std::numeric_limits<double>::infinity();
    }
    if (std::signbit(a) != std::signbit(b) && a != 0.0 && b != 0.0)
        return std::numeric_limits<double>::infinity();
    const double x = std::max(ma, smallest_normal);
    const double y = std::max(mb, smallest_normal);
    return std::max(std::fabs((x - y) / x), std::fabs((x - y) / y));
}

template <typename T> bool values_close(const T & a, const T & b) noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return comparator::close(a, b);
    else
        return comparator{}(a, b) == std::weak_ordering::equivalent;
}

template <typename T> std::weak_ordering compare_values(const T & a, const T & b, bool exact) noexcept
{
    if (!exact && values_close(a, b)) return std::weak_ordering::equivalent;
    return comparator{}(a, b);
}

// A row's time within one column: the first set's offset below g, the
// second set's above; none when the row is beyond the column.
template <typename Column, typename Payload>
std::optional<std::int64_t> time_of(std::uint64_t row, std::uint64_t g, const Column & first,
                                    const Payload & second)
{
    if (row < g) return first.time_offsets[row].count();
    const std::uint64_t at = row - g;
    if (at >= second.time_offsets.size()) return std::nullopt;
    return second.time_offsets[at].count();
}

template <typename Column, typename Payload>
std::weak_ordering compare_in_column(std::uint64_t i, std::uint64_t j, std::uint64_t g, bool timestamps_only,
                                     bool exact, const Column & first, const Payload & second)
{
    using std::weak_ordering;
    const std::uint64_t present = first.time_offsets.size();
    if (present < g && ((i >= present && i < g) || (j >= present && j < g))) {
        const bool has_i = !(i >= present && i < g);
        const bool has_j = !(j >= present && j < g);
        return has_i == has_j ? weak_ordering::equivalent
                              : (has_i ? weak_ordering::greater : weak_ordering::less);
    }
    const auto ti = time_of(i, g, first, second);
    const auto tj = time_of(j, g, first, second);
    if (!ti || !tj)
        return ti.has_value() == tj.has_value() ? weak_ordering::equivalent
                                                : (ti ? weak_ordering::greater : weak_ordering::less);
    if (*ti != *tj) return *ti < *tj ? weak_ordering::less : weak_ordering::greater;
    if (timestamps_only) return weak_ordering::equivalent;

    const bool first_values = !first.values.empty();
    const bool second_values = !second.values.empty();
    if (g == 0) {
        if (!second_values) return weak_ordering::equivalent;
        return compare_values(second.values[i], second.values[j], exact);
    }
    const bool i_first = i < g;
    const bool j_first = j < g;
    if (!first_values || !second_values) {
        if (!first_values && !second_values) return weak_ordering::equivalent;
        if (i_first == j_first) return weak_ordering::equivalent;
        // The side without values reads as less.
        const bool i_less = first_values ? !i_first : i_first;
        return i_less ? weak_ordering::less : weak_ordering::greater;
    }
    const auto & vi = i_first ? first.values[i] : second.values[i - g];
    const auto & vj = j_first ? first.values[j] : second.values[j - g];
    return compare_values(vi, vj, exact);
}

} // namespace

std::weak_ordering comparator::operator()(double a, double b) const noexcept
{
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb)
        return na == nb ? std::weak_ordering::equivalent
                        : (na ? std::weak_ordering::less : std::weak_ordering::greater);
    if (a < b) return std::weak_ordering::less;
    if (b < a) return std::weak_ordering::greater;
    const bool sa = std::signbit(a);
    const bool sb = std::signbit(b);
    if (sa == sb) return std::weak_ordering::equivalent;
    return sa ? std::weak_ordering::less : std::weak_ordering::greater;
}

std::weak_ordering comparator::operator()(std::int64_t a, std::int64_t b) const noexcept
{
    // The null value is the smallest int64, so numeric order puts it first.
    return a <=> b;
}

std::weak_ordering comparator::operator()(const yvo::timespec & a, const yvo::timespec & b) const noexcept
{
    const bool na = a.is_null();
    const bool nb = b.is_null();
    if (na || nb)
        return na == nb ? std::weak_ordering::equivalent
                        : (na ? std::weak_ordering::less : std::weak_ordering::greater);
    return a <=> b;
}

std::weak_ordering comparator::operator()(yvo::slice a, yvo::slice b) const noexcept
{
    const bool ea = empty_slice(a);
    const bool eb = empty_slice(b);
    if (ea || eb)
        return ea == eb ? std::weak_ordering::equivalent
                        : (ea ? std::weak_ordering::less : std::weak_ordering::greater);
    return a <=> b;
}

bool comparator::close(double a, double b) noexcept
{
    const bool na = std::isnan(a);
    const bool nb = std::isnan(b);
    if (na || nb) return na && nb;
    return relative_difference(a, b) <= std::numeric_limits<double>::epsilon();
}

std::weak_ordering duplicate_eraser::compare_rows(std::uint64_t i, std::uint64_t j, bool exact) const
{
    for (const ts_column_index k : compared) {
        const auto & bucket = buckets->at(k);
        const auto & payload = payloads->at(k);
        const std::weak_ordering order = std::visit(
            [&](const auto & first) -> std::weak_ordering {
                using P = std::remove_cvref_t<decltype(first)>;
                // The caller pairs the kinds; a mismatch reads as equal here.
                const P * second = std::get_if<P>(&payload);
                if (second == nullptr) return std::weak_ordering::equivalent;
                return compare_in_column(i, j, first_rows, timestamps_only, exact, first, *second);
            },
            bucket.payload);
        if (order != std::weak_ordering::equivalent) return order;
    }
    return std::weak_ordering::equivalent;
}

bool duplicate_eraser::rows_less_by_index(std::uint64_t i, std::uint64_t j) const
{
    if (i == j) return false;
    return compare_rows(i, j, true) == std::weak_ordering::less;
}

bool duplicate_eraser::rows_equivalent(std::uint64_t i, std::uint64_t j) const
{
    if (i == j) return true;
    return compare_rows(i, j, false) == std::weak_ordering::equivalent;
}

std::uint64_t duplicate_eraser::num_rows(const timeseries_payload_variant & payload) noexcept
{
    return std::visit([](const auto & p) -> std::uint64_t { return p.values.size(); }, payload);
}

namespace {

// Positions past the payload's end are passed over.
template <typename Payload>
void erase_rows(Payload & p, std::span<const std::uint64_t> indexes, std::uint64_t offset)
{
    const std::uint64_t end = offset + p.time_offsets.size();
    indexes = indexes.first(
        static_cast<std::size_t>(std::lower_bound(indexes.begin(), indexes.end(), end) - indexes.begin()));
    algorithm::erase_at_indices(p.time_offsets, indexes, offset);
    if (!p.values.empty()) algorithm::erase_at_indices(p.values, indexes, offset);
}

template <typename T> T null_value_of() noexcept
{
    if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, std::int64_t>)
        return std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<T, yvo::timespec>)
        return yvo::timespec::null();
    else
        return T{};
}

} // namespace

void duplicate_eraser::remove_duplicates()
{
    if (mode == 0 || (first_rows == 0 && second_rows == 1)) return;
    std::vector<std::uint64_t> erased;
    erased.reserve(first_rows + second_rows);

    const time_offsets_vector open_times =
        std::visit([](const auto & p) { return p.time_offsets; }, payloads->at(second_reference));
    const time_offsets_vector & updated_times =
        std::visit([](const auto & p) -> const time_offsets_vector & { return p.time_offsets; },
                   buckets->at(first_reference).payload);

    for (const ts_column_index k : padded)
        std::visit(
            [&](auto & p) {
                if (!p.values.empty()) return;
                using T = typename std::remove_cvref_t<decltype(p.values)>::value_type;
                p.time_offsets = open_times;
                p.values.assign(open_times.size(), null_value_of<T>());
            },
            payloads->at(k));

    std::vector<std::uint64_t> group;
    std::vector<std::uint64_t> run;
    const auto keep_copies = [&](std::span<const std::uint64_t> rows) {
        run.assign(rows.begin(), rows.end());
        std::sort(run.begin(), run.end());
        const auto split = std::lower_bound(run.begin(), run.end(), first_rows);
        const auto updated = static_cast<std::size_t>(split - run.begin());
        const std::size_t open = run.size() - updated;
        const std::size_t k = std::min(updated, open);
        if (mode == 1)
            erased.insert(erased.end(), split, split + static_cast<std::ptrdiff_t>(k));
        else
            erased.insert(erased.end(), run.begin(), run.begin() + static_cast<std::ptrdiff_t>(k));
    };

    std::size_t u = 0;
    for (std::size_t o = 0; o < open_times.size();) {
        const auto t = open_times[o];
        std::size_t o_end = o;
        while (o_end < open_times.size() && open_times[o_end] == t)
            ++o_end;
        while (u < updated_times.size() && updated_times[u] < t)
            ++u;
        std::size_t u_end = u;
        while (u_end < updated_times.size() && updated_times[u_end] == t)
            ++u_end;
        if (o_end - o == 1 && u_end == u) {
            o = o_end;
            continue;
        }
        group.clear();
        for (std::size_t i = u; i < u_end; ++i)
            group.push_back(i);
        for (std::size_t i = o; i < o_end; ++i)
            group.push_back(i + first_rows);
        std::stable_sort(group.begin(), group.end(),
                         [this](std::uint64_t a, std::uint64_t b) { return rows_less_by_index(a, b); });
        for (std::size_t i = 0; i < group.size();) {
            std::size_t j = i + 1;
            while (j < group.size() && rows_equivalent(group[i], group[j]))
                ++j;
            if (j - i > 1) keep_copies(std::span<const std::uint64_t>{group.data() + i, j - i});
            i = j;
        }
        o = o_end;
        u = u_end;
    }

    std::sort(erased.begin(), erased.end());
    const auto split = std::lower_bound(erased.begin(), erased.end(), first_rows);
    const std::span<const std::uint64_t> updated_part{erased.data(),
                                                      static_cast<std::size_t>(split - erased.begin())};
    const std::span<const std::uint64_t> open_part{erased.data() + updated_part.size(),
                                                   erased.size() - updated_part.size()};
    for (auto & [key, payload] : *payloads) {
        remove_in_column(open_part, payload, first_rows);
        const auto bucket = buckets->find(key);
        if (bucket != buckets->end())
            std::visit([&](auto & p) { erase_rows(p, updated_part, 0); }, bucket->second.payload);
    }
}

void duplicate_eraser::remove_in_column(std::span<const std::uint64_t> indexes,
                                        timeseries_payload_variant & payload, std::uint64_t offset)
{
    std::visit([&](auto & p) { erase_rows(p, indexes, offset); }, payload);
}

} // namespace yvo::kernel::primitive
