// The six comparisons. NULL never satisfies one, except NULL = NULL; an
// empty string or symbol counts as NULL, except against blobs, which
// compare by their bytes alone. Numbers compare exactly, as the nodes compare
// them: a condition the client evaluates keeps the rows the same condition
// keeps on a node (5e-324 is not 0), and an int64 meets a double as the
// nearest double.

#include "query_results/expressions/element_runs.hpp"
#include "query_results/expressions/operand_views.hpp"
#include "query_results/expressions/operators.hpp"

#include <cmath>
#include <variant>

namespace yvo::query {
namespace {

enum class cmp : std::uint8_t
{
    eq,
    ne,
    lt,
    le,
    gt,
    ge
};

template <typename F> decltype(auto) with_cmp(cmp c, F && f)
{
    switch (c) {
    case cmp::eq:
        return f.template operator()<cmp::eq>();
    case cmp::ne:
        return f.template operator()<cmp::ne>();
    case cmp::lt:
        return f.template operator()<cmp::lt>();
    case cmp::le:
        return f.template operator()<cmp::le>();
    case cmp::gt:
        return f.template operator()<cmp::gt>();
    default:
        return f.template operator()<cmp::ge>();
    }
}

template <cmp C, typename T> bool holds(const T & a, const T & b)
{
    if constexpr (C == cmp::eq)
        return a == b;
    else if constexpr (C == cmp::ne)
        return a != b;
    else if constexpr (C == cmp::lt)
        return a < b;
    else if constexpr (C == cmp::le)
        return a <= b;
    else if constexpr (C == cmp::gt)
        return a > b;
    else
        return a >= b;
}

template <cmp C> struct number_ordering
{
    bool operator()(std::int64_t a, std::int64_t b) const noexcept
    {
        return !is_null_int64(a) && !is_null_int64(b) && holds<C>(a, b);
    }
    bool operator()(std::int64_t a, double b) const noexcept
    {
        return !is_null_int64(a) && !std::isnan(b) && holds<C>(static_cast<double>(a), b);
    }
    bool operator()(double a, std::int64_t b) const noexcept
    {
        return !std::isnan(a) && !is_null_int64(b) && holds<C>(a, static_cast<double>(b));
    }
    bool operator()(double a, double b) const noexcept
    {
        return !std::isnan(a) && !std::isnan(b) && holds<C>(a, b);
    }
};

template <cmp C> struct timestamps
{
    bool operator()(const timespec & a, const timespec & b) const noexcept
    {
        return !a.is_null() && !b.is_null() && holds<C>(a, b);
    }
};

template <cmp C, bool Blob> struct texts
{
    template <typename L, typename R> bool operator()(const L & a, const R & b) const noexcept
    {
        if constexpr (!Blob)
            if (text_null(a) || text_null(b)) return false;
        const std::string_view x = bytes_of(a);
        const std::string_view y = bytes_of(b);
        if constexpr (C == cmp::eq)
            return equal_bytes(x, y);
        else if constexpr (C == cmp::ne)
            return !equal_bytes(x, y);
        else
            return holds<C>(compare_bytes(x, y), 0);
    }
};

// Element i of the left side against element i of the right side; a single
// value stands for every element. Two single values give a bool.
template <typename L, typename R, typename Element>
evaluator_value pairwise(const L & left, const R & right, Element element)
{
    if constexpr (is_repeated<L> && is_repeated<R>)
        return element(left.value, right.value);
    else {
        const std::size_t n = result_length(left, right);
        return column_condition_type::per_rows(
            raw_timeseries_bitmap::from_rows(n, [&](std::size_t i) { return element(left[i], right[i]); }));
    }
}

template <typename Side> bool blob_side(const Side & side)
{
    return std::holds_alternative<std::span<const blob_value>>(side);
}

// Regexes order by their case flag (insensitive first), then their pattern.
int compare_regex(const regex & a, const regex & b) noexcept
{
    if (a.case_sensitive() != b.case_sensitive()) return a.case_sensitive() ? 1 : -1;
    return compare_bytes(a.pattern(), b.pattern());
}

} // namespace

evaluator_value compare(operation op, const evaluator_value & left, const evaluator_value & right)
{
    require(op, left, right);
    const cmp c = static_cast<cmp>(op);
    const value_kind lk = kind_of(left);
    const value_kind rk = kind_of(right);

    if (lk == value_kind::null || rk == value_kind::null) {
        if (lk == rk) return c == cmp::eq;
        const evaluator_value & other = lk == value_kind::null ? right : left;
        // NULL against a run reads no element: every row stays unselected.
        if (is_collection(kind_of(other)))
            return column_condition_type::per_rows(
                raw_timeseries_bitmap::from_rows(run_size(other), [](std::size_t) { return false; }));
        return false;
    }

    if (is_numeric(lk))
        return with_cmp(c, [&]<cmp C>() {
            return std::visit(
                [](const auto & l, const auto & r) { return pairwise(l, r, number_ordering<C>{}); },
                numeric_of(left), numeric_of(right));
        });
    if (is_timestamp_like(lk))
        return with_cmp(c, [&]<cmp C>() {
            return std::visit([](const auto & l, const auto & r) { return pairwise(l, r, timestamps<C>{}); },
                              timestamp_of(left), timestamp_of(right));
        });
    if (lk == value_kind::regex_reference) {
        const regex & a = *std::get<regex_reference>(left).value;
        const regex & b = *std::get<regex_reference>(right).value;
        return with_cmp(c, [&]<cmp C>() -> evaluator_value { return holds<C>(compare_regex(a, b), 0); });
    }
    if (lk == value_kind::find_reference) {
        const bool same = *std::get<find_reference>(left).value == *std::get<find_reference>(right).value;
        return c == cmp::eq ? same : !same;
    }
    const text_side l = text_of(left);
    const text_side r = text_of(right);
    const bool blob = blob_side(l) || blob_side(r);
    return with_cmp(c, [&]<cmp C>() {
        return std::visit(
            [blob](const auto & a, const auto & b) {
                return blob ? pairwise(a, b, texts<C, true>{}) : pairwise(a, b, texts<C, false>{});
            },
            l, r);
    });
}

} // namespace yvo::query
