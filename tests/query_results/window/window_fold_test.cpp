#include "window_test_support.hpp"

#include "kernel/aggregators/aggregator.hpp"
#include "query_results/columns/row_fold.hpp"
#include "query_results/window/window_frame.hpp"
#include "query_results/window/window_kernel.hpp"
#include "query_results/window/window_slide.hpp"
#include "support/correctly_rounded_sum.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <type_traits>

namespace YVO_FILE_ID {

using namespace window_test;
using yvo::aggregation_type;
namespace agg = yvo::aggregation;
namespace row_fold = yvo::query::row_fold;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr std::int64_t int_max = std::numeric_limits<std::int64_t>::max();

// Equal down to the bits: the same alternative, and its bytes the same (a
// -0.0 is not a 0.0, a NaN equals its own bits).
bool same_bits(const agg::partial_result & a, const agg::partial_result & b)
{
    if (a.index() != b.index()) return false;
    return std::visit(
        [&](const auto & left) {
            using A = std::remove_cvref_t<decltype(left)>;
            const auto & right = std::get<A>(b);
            if constexpr (std::is_empty_v<A>)
                return true;
            else if constexpr (std::is_trivially_copyable_v<A>)
                return std::memcmp(&left, &right, sizeof(A)) == 0;
            else
                return a == b;
        },
        a);
}

template <typename T> bool same_value_bits(const T & a, const T & b)
{
    if constexpr (std::is_same_v<T, double>)
        return std::memcmp(&a, &b, sizeof a) == 0;
    else
        return a == b;
}

// Stamps that ascend with repeats: 0, 0, 0.4 s, 0.4 s, 0.8 s, ...
std::vector<yvo::timespec> ascending_stamps(std::size_t rows)
{
    std::vector<yvo::timespec> ts;
    for (std::size_t i = 0; i < rows; ++i) {
        const auto ns = static_cast<std::int64_t>(i / 2) * 400'000'000;
        ts.push_back({ns / ns_per_s, ns % ns_per_s});
    }
    return ts;
}

const std::vector<double> awkward_doubles{
    -0.0,  -0.0,  0.0,    nan,   1.0,  -1.0, 0.1,    0.2,  0.30000000000000004,
    1e308, 1e308, -1e308, inf,   -inf, nan,  5e-324, -0.0, 2.5,
    2.5,   1e16,  1.0,    -1e16, -0.0, nan,  3.0,    3.0};

const std::vector<std::int64_t> awkward_ints{int_max,
                                             int_max,
                                             null_int,
                                             -1,
                                             0,
                                             int_max,
                                             (std::int64_t{1} << 53) + 1,
                                             3,
                                             -int_max,
                                             null_int,
                                             7,
                                             7,
                                             -7,
                                             int_max,
                                             int_max,
                                             int_max,
                                             0,
                                             null_int,
                                             -(std::int64_t{1} << 53),
                                             1};

bool is_sum(aggregation_type type)
{
    return type == aggregation_type::sum || type == aggregation_type::arithmetic_mean;
}

// The other answer a sliding sum may give for the rows `values` whose fold
// is `folded` (window_slide.hpp): the fold's partial with its double made the
// rows' exact sum rounded once, or the fold's own where a value of 2^983 or
// more, or both infinities, have the frame folded anew.
template <typename T>
agg::partial_result exactly_rounded(const agg::partial_result & folded, std::span<const T> values)
{
    std::vector<double> finite;
    bool positive = false;
    bool negative = false;
    bool huge = false;
    std::size_t negative_zeros = 0;
    for (const T & v : values) {
        if (row_fold::fold_row_is_null(v)) continue;
        const double x = row_fold::fold_as_double(v);
        if (std::isinf(x)) {
            (x > 0 ? positive : negative) = true;
            continue;
        }
        huge |= std::fabs(x) >= 0x1p983;
        negative_zeros += x == 0.0 && std::signbit(x) ? 1 : 0;
        finite.push_back(x);
    }
    if (huge || (positive && negative)) return folded;
    double sum = positive ? inf : negative ? -inf : correctly_rounded::sum(finite);
    if (sum == 0.0 && negative_zeros == finite.size()) sum = -0.0;
    agg::partial_result out = folded;
    if (auto * d = std::get_if<agg::accumulation_result<double>>(&out)) d->value = sum;
    if (auto * i = std::get_if<agg::accumulation_result<std::int64_t>>(&out)) i->value = sum;
    return out;
}

// The sliding folds against row_fold's merge per row: moved to every run of
// rows from every run that starts and ends no later (the frames that advance
// with the rows), and from none. Counts and extremes give the fold bit for
// bit; a sum gives it too while its first row stays, and otherwise the
// fold's or the exact sum rounded once.
template <typename T> void expect_slides_equal_row_fold(const std::vector<T> & values)
{
    const auto ts = ascending_stamps(values.size());
    const std::span<const yvo::timespec> stamps{ts};
    const std::span<const T> rows{values};
    const std::size_t n = values.size();
    for (const auto type : {aggregation_type::count, aggregation_type::sum, aggregation_type::arithmetic_mean,
                            aggregation_type::min, aggregation_type::max}) {
        std::visit(
            [&](const auto & aggregator) {
                using X = std::remove_cvref_t<decltype(aggregator)>;
                if constexpr (!yvo::query::window_slide::slides<X, T>) {
                    ADD_FAILURE() << "aggregation " << static_cast<unsigned>(type) << " does not slide";
                } else {
                    using slide_type =
                        yvo::query::window_slide::sliding_fold<yvo::query::window_slide::state_of<X, T>>;
                    for (std::size_t a = 0; a <= n; ++a) {
                        for (std::size_t b = a; b <= n; ++b) {
                            const auto frame = rows.subspan(a, b - a);
                            const auto expected = row_fold::fold_rows_with(
                                aggregator, row_fold::fold_rows<T>{stamps.subspan(a, b - a), frame},
                                yvo_query_result_none);
                            // (n + 1, n + 1): no frame before.
                            for (std::size_t a0 = 0; a0 <= n + 1; ++a0) {
                                for (std::size_t b0 = a0; b0 <= n + 1; ++b0) {
                                    const bool none = a0 == n + 1;
                                    if (!none && (a0 > a || b0 > b || b0 == n + 1)) continue;
                                    slide_type slide{stamps, rows};
                                    if (!none) (void)slide(a0, b0);
                                    const auto got = slide(a, b);
                                    const bool same = same_bits(got, expected);
                                    if (!is_sum(type) || none || a0 == a)
                                        EXPECT_TRUE(same) << static_cast<unsigned>(type) << " rows " << a
                                                          << " to " << b << " after " << a0 << " to " << b0;
                                    else
                                        EXPECT_TRUE(same || same_bits(got, exactly_rounded(expected, frame)))
                                            << static_cast<unsigned>(type) << " rows " << a << " to " << b
                                            << " after " << a0 << " to " << b0;
                                }
                            }
                        }
                    }
                }
            },
            agg::make_aggregator(type));
    }
}

TEST(window_fold, sliding_folds_equal_the_merge_per_row_over_doubles)
{
    expect_slides_equal_row_fold(awkward_doubles);
}

TEST(window_fold, sliding_folds_equal_the_merge_per_row_over_int64)
{
    expect_slides_equal_row_fold(awkward_ints);
}

// The search from a hint finds the partition point of every bound, from
// every hint.
TEST(window_fold, partition_point_from_any_hint_is_the_partition_point)
{
    const auto ts = ascending_stamps(23);
    const std::span<const yvo::timespec> stamps{ts};
    for (std::int64_t bound_ns = -400'000'000; bound_ns <= 5'200'000'000; bound_ns += 200'000'000) {
        const yvo::timespec bound{bound_ns / ns_per_s, bound_ns % ns_per_s};
        const auto before = [&](const yvo::timespec & t) { return t < bound; };
        const auto expected =
            static_cast<std::size_t>(std::partition_point(ts.begin(), ts.end(), before) - ts.begin());
        for (std::size_t hint = 0; hint <= ts.size(); ++hint)
            EXPECT_EQ(yvo::query::partition_point_from(stamps, hint, before), expected)
                << bound_ns << " from " << hint;
    }
}

range_clause clause_of(range_clause::frame_bound begin, range_clause::frame_bound end)
{
    range_clause clause;
    clause.begin = std::move(begin);
    clause.end = std::move(end);
    return clause;
}

range_clause::frame_bound offset_of(yvo::time::duration d)
{
    return range_clause::timestamp_offset{d};
}

// The frame kinds: offsets from the row (time parts, a calendar part, frames
// that are empty), unbounded sides, fixed stamps and a bare duration after
// the start.
std::vector<range_clause> frame_kinds()
{
    using yvo::time::duration;
    return {
        clause_of(offset_of(duration{.seconds = -1}), offset_of(duration{})),
        clause_of(offset_of(duration{.nanoseconds = -400'000'000}),
                  offset_of(duration{.nanoseconds = 400'000'000})),
        clause_of(offset_of(duration{}), offset_of(duration{})),
        clause_of(offset_of(duration{.nanoseconds = 800'000'000}), offset_of(duration{.seconds = 2})),
        clause_of(offset_of(duration{.seconds = 1, .nanoseconds = -1'800'000'000}),
                  offset_of(duration{.nanoseconds = 1'000'000'001})),
        clause_of(offset_of(duration{.days = -1}), offset_of(duration{})),
        clause_of(std::monostate{}, std::monostate{}),
        clause_of(std::monostate{}, offset_of(duration{})),
        clause_of(offset_of(duration{.seconds = -2}), std::monostate{}),
        clause_of(yvo::timespec{1, 0}, yvo::timespec{3, 500'000'000}),
        clause_of(yvo::timespec{2, 0}, offset_of(duration{})),
        clause_of(offset_of(duration{.seconds = -1}), duration{.seconds = 1, .nanoseconds = 200'000'000}),
    };
}

// Each row's frame resolved and its rows picked by a scan of the whole
// partition, folded by row_fold (with `exact_sums`, a sum's double made the
// exact sum rounded once, exactly_rounded) and emplaced into a new column.
template <typename T>
column_ptr recompute(aggregation_type type, yvo_query_result_value_type_t kind,
                     const std::vector<yvo::timespec> & ts, const std::vector<T> & values,
                     const range_clause & clause, bool exact_sums = false)
{
    auto expected =
        std::make_shared<yvo::query::timestamped_column>(yvo::query::window_output_kind(type, kind), type);
    std::visit(
        [&](const auto & aggregator) {
            for (const auto & row : ts) {
                const auto frame = yvo::query::resolve_frame_spec(clause, row);
                std::size_t first = ts.size();
                std::size_t count = 0;
                for (std::size_t j = 0; j < ts.size(); ++j) {
                    if (frame.empty() || !frame.contains(ts[j])) continue;
                    first = std::min(first, j);
                    ++count;
                }
                const auto rows = std::span<const T>{values}.subspan(std::min(first, ts.size()), count);
                agg::partial_result partial =
                    count == 0 ? agg::partial_result{agg::empty_result{}}
                               : row_fold::fold_rows_with(
                                     aggregator,
                                     row_fold::fold_rows<T>{
                                         std::span<const yvo::timespec>{ts}.subspan(first, count), rows},
                                     yvo_query_result_none);
                if constexpr (row_fold::fold_number<T>) {
                    if (exact_sums && is_sum(type)) partial = exactly_rounded(partial, rows);
                }
                expected->emplace_aggregation(partial, row, 1,
                                              yvo::query::timestamped_column::emplace_style::append);
            }
        },
        agg::make_aggregator(type));
    return expected;
}

// A column's values beside its partial results.
struct column_rows
{
    column_ptr column;
    std::vector<agg::partial_result> partials;
};

column_rows rows_of(column_ptr column)
{
    auto partials = partials_of(column);
    return {std::move(column), std::move(partials)};
}

// Whether row i of `got` holds the value and the partial result of row i of
// `expected`, bit for bit.
bool same_row(const column_rows & got, const column_rows & expected, std::size_t i)
{
    const bool values = std::visit(
        [&](const auto & s) {
            using S = std::remove_cvref_t<decltype(s)>;
            const auto & e = std::get<S>(expected.column->storage);
            return s.timestamps[i] == e.timestamps[i] && same_value_bits(s.values[i], e.values[i]);
        },
        got.column->storage);
    return values && same_bits(got.partials[i], expected.partials[i]);
}

const std::vector<aggregation_type> slid_aggregations{aggregation_type::count, aggregation_type::sum,
                                                      aggregation_type::arithmetic_mean,
                                                      aggregation_type::min, aggregation_type::max};

// Every frame kind against the recomputation: each row bit for bit, but for
// a sum, whose row may hold the exact sum rounded once instead; with
// `fold_sums`, a sum's rows must hold the fold's own too.
template <typename T>
void expect_window_equals_recomputation(yvo_query_result_value_type_t kind, const std::vector<T> & values,
                                        const std::vector<range_clause> & clauses = frame_kinds(),
                                        const std::vector<aggregation_type> & types = slid_aggregations,
                                        bool fold_sums = false)
{
    const auto ts = ascending_stamps(values.size());
    const auto argument = stamped<T>(kind, ts, values);
    for (std::size_t c = 0; c < clauses.size(); ++c) {
        for (const auto type : types) {
            const auto got = rows_of(window(type, argument, clauses[c]));
            const auto expected = rows_of(recompute(type, kind, ts, values, clauses[c]));
            const auto exact = rows_of(recompute(type, kind, ts, values, clauses[c], true));
            ASSERT_EQ(got.column->storage.index(), expected.column->storage.index());
            ASSERT_EQ(got.column->size(), expected.column->size());
            ASSERT_EQ(got.partials.size(), expected.partials.size());
            const bool either = is_sum(type) && !fold_sums;
            for (std::size_t i = 0; i < got.column->size(); ++i)
                EXPECT_TRUE(same_row(got, expected, i) || (either && same_row(got, exact, i)))
                    << "clause " << c << " type " << static_cast<unsigned>(type) << " row " << i;
        }
    }
}

TEST(window_fold, window_over_doubles_equals_a_recomputation)
{
    expect_window_equals_recomputation<double>(yvo_query_result_double, awkward_doubles);
}

TEST(window_fold, window_over_int64_equals_a_recomputation)
{
    expect_window_equals_recomputation<std::int64_t>(yvo_query_result_int64, awkward_ints);
}

std::vector<double> random_doubles()
{
    std::mt19937_64 random{5};
    std::vector<double> values;
    for (int i = 0; i < 300; ++i) {
        const auto pick = random() % 20;
        values.push_back(pick == 0   ? nan
                         : pick == 1 ? -0.0
                                     : std::ldexp(static_cast<double>(random() % 2'000) - 1'000.0,
                                                  static_cast<int>(random() % 60) - 30));
    }
    return values;
}

// Longer random runs, where the frames slide over many rows.
TEST(window_fold, window_over_random_doubles_equals_a_recomputation)
{
    expect_window_equals_recomputation<double>(yvo_query_result_double, random_doubles());
}

// A frame whose first row never moves (the whole partition, a start at
// $unbounded or at a fixed time) sums as the fold does, bit for bit: such a
// running sum gives what it gave before frames slid.
TEST(window_fold, frames_that_keep_their_start_sum_as_the_fold_bit_for_bit)
{
    using yvo::time::duration;
    const std::vector<range_clause> clauses{
        clause_of(std::monostate{}, std::monostate{}),
        clause_of(std::monostate{}, offset_of(duration{})),
        clause_of(std::monostate{}, offset_of(duration{.seconds = 3})),
        clause_of(yvo::timespec{2, 0}, offset_of(duration{})),
    };
    const std::vector<aggregation_type> sums{aggregation_type::sum, aggregation_type::arithmetic_mean};
    expect_window_equals_recomputation<double>(yvo_query_result_double, random_doubles(), clauses, sums,
                                               true);
    expect_window_equals_recomputation<double>(yvo_query_result_double, awkward_doubles, clauses, sums, true);
    expect_window_equals_recomputation<std::int64_t>(yvo_query_result_int64, awkward_ints, clauses, sums,
                                                     true);
}

// A large value that entered and left a sliding frame leaves the small
// values whole: each frame after it sums to what its own rows sum to, where
// taking the large value out of a running double would have left 0 or its
// rounding.
TEST(window_fold, a_large_value_that_left_the_frame_leaves_the_small_ones)
{
    std::vector<yvo::timespec> ts;
    std::vector<double> values;
    for (std::int64_t s = 0; s < 20; ++s) {
        ts.push_back({s, 0});
        values.push_back(s == 3 ? 1e17 : s == 4 ? -3e16 : 0.001 * static_cast<double>(s));
    }
    const auto sums =
        values_of<double>(window(aggregation_type::sum, stamped<double>(yvo_query_result_double, ts, values),
                                 around_row(seconds_of_duration(2))));
    double running = 0;
    for (std::size_t row = 0; row < ts.size(); ++row) {
        running += values[row];
        if (row >= 3) running -= values[row - 3];
        const std::vector<double> frame(values.begin() + static_cast<std::ptrdiff_t>(row < 2 ? 0 : row - 2),
                                        values.begin() + static_cast<std::ptrdiff_t>(row + 1));
        EXPECT_EQ(sums[row], correctly_rounded::sum(frame)) << "row " << row;
        // A running double would have lost the small values here.
        if (row == 8) {
            EXPECT_NE(running, sums[row]);
        }
    }
}

// Timestamps and strings: the least and greatest time (null times left out,
// the earliest of equal ones kept with its row's stamp) and the counts,
// against the recomputation bit for bit.
TEST(window_fold, times_and_strings_slide_as_they_fold)
{
    const yvo::timespec null_time = yvo::timespec::null();
    std::vector<yvo::timespec> times;
    std::mt19937_64 random{21};
    for (int i = 0; i < 120; ++i)
        times.push_back(random() % 6 == 0 ? null_time
                                          : yvo::timespec{static_cast<std::int64_t>(random() % 7) - 3,
                                                          static_cast<std::int64_t>(random() % 3) * 100});
    const std::vector<aggregation_type> extremes{aggregation_type::count, aggregation_type::min,
                                                 aggregation_type::max, aggregation_type::min_timestamp,
                                                 aggregation_type::max_timestamp};
    expect_window_equals_recomputation<yvo::timespec>(yvo_query_result_timestamp, times, frame_kinds(),
                                                      extremes);
    std::vector<yvo::shared_buffer> texts;
    for (int i = 0; i < 120; ++i)
        texts.push_back(text(random() % 4 == 0 ? std::string_view{} : std::string_view{"abc", 1 + i % 3u}));
    expect_window_equals_recomputation<yvo::shared_buffer>(yvo_query_result_string, texts, frame_kinds(),
                                                           {aggregation_type::count});
}

// The resolver with the clause read once gives resolve_frame_spec's frame,
// for stamps whose nanoseconds lie outside a second, seconds that wrap and
// every kind of bound.
TEST(window_fold, frame_resolver_equals_resolve_frame_spec)
{
    using yvo::time::duration;
    constexpr std::int64_t least = std::numeric_limits<std::int64_t>::min();
    const std::vector<yvo::timespec> rows{
        {0, 0},     {0, 999'999'999},      {-1, 500'000'000},
        {12, -1},   {12, 2'000'000'000},   {int_max, 999'999'999},
        {least, 0}, yvo::timespec::null(), {1'700'000'000, 123},
        {5, least},
    };
    const std::vector<range_clause::frame_bound> bounds{
        offset_of(duration{}),
        offset_of(duration{.nanoseconds = -1}),
        offset_of(duration{.nanoseconds = -1'000'000'001}),
        offset_of(duration{.seconds = 2, .nanoseconds = 1'500'000'000}),
        offset_of(duration{.seconds = -3, .nanoseconds = 3'000'000'007}),
        offset_of(duration{.seconds = int_max, .nanoseconds = 999'999'999}),
        offset_of(duration{.nanoseconds = least}),
        offset_of(duration{.days = 1, .seconds = -5}),
        offset_of(duration{.months = -1}),
        std::monostate{},
        yvo::timespec{7, 0},
        duration{.seconds = 30},
    };
    for (std::size_t b = 0; b < bounds.size(); ++b) {
        for (std::size_t e = 0; e < bounds.size(); ++e) {
            const auto clause = clause_of(bounds[b], bounds[e]);
            const yvo::query::frame_resolver resolve(clause);
            for (const auto & row : rows) {
                const auto expected = yvo::query::resolve_frame_spec(clause, row);
                const auto got = resolve(row);
                EXPECT_EQ(got, expected) << b << " " << e << " at " << row.tv_sec << " " << row.tv_nsec;
            }
        }
    }
}

} // namespace YVO_FILE_ID
