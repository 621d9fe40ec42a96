#include "node/engine/partial_aggregate.hpp"
#include "node/engine/partial_result_bytes.hpp"
#include "node/engine/value_counts.hpp"

#include "serialization/aggregation/partial_result_codec.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::test_node;
using type = aggregation_type;
using kind = protocol::ts::column_kind;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr std::int64_t int64_null = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// A stored column of `words`, each row present unless its flag says not.
stored_column column_of(kind stored, const std::vector<std::int64_t> & words,
                        const std::vector<std::uint8_t> & present = {})
{
    stored_column column;
    column.kind = stored;
    column.words = words;
    column.present = present.empty() ? std::vector<std::uint8_t>(words.size(), 1) : present;
    return column;
}

std::vector<std::int64_t> words_of(const std::vector<double> & values)
{
    std::vector<std::int64_t> words;
    for (const double value : values)
        words.push_back(std::bit_cast<std::int64_t>(value));
    return words;
}

// What the writer gives for the column's rows.
std::string written(value_kind as, const stored_column * column, std::size_t rows)
{
    value_counts_writer counts{as};
    for (std::size_t row = 0; row < rows; ++row)
        counts.add(column, row);
    std::string out;
    counts.append_to(out);
    return out;
}

// What the evaluator's plain loop gives for the same cells.
std::string evaluated(type aggregation, value_kind as, const stored_column * column, std::size_t rows)
{
    std::vector<timed_cell> cells;
    for (std::size_t row = 0; row < rows; ++row)
        cells.push_back({{static_cast<std::int64_t>(row), 0}, stored_cell(column, row)});
    return partial_result_bytes(partial_aggregate(aggregation, as, cells));
}

// The value counts a map decoded from `bytes` holds, by the library's
// decoder (which must read the bytes whole); none for the empty result.
template <typename T> std::optional<std::map<T, std::uint64_t>> decoded_counts(const std::string & bytes)
{
    serialization::read_view input{bytes.data(), bytes.size()};
    aggregation::partial_result decoded;
    EXPECT_FALSE(serialization::codec<aggregation::partial_result>::decode(input, decoded));
    EXPECT_EQ(input.size(), 0u);
    if (std::holds_alternative<aggregation::empty_result>(decoded.as_variant())) return std::nullopt;
    const auto * map = std::get_if<frequency_map<T>>(&decoded.as_variant());
    EXPECT_NE(map, nullptr);
    if (map == nullptr) return std::nullopt;
    return std::map<T, std::uint64_t>{map->counts.begin(), map->counts.end()};
}

struct counted_case
{
    const char * name;
    stored_column column;
    value_kind as;
    // The counts of the values as the rules read them (none: no value).
    std::optional<std::map<double, std::uint64_t>> counts;
};

// The partial result of every counted aggregation is the plain loop's, byte
// for byte, and holds the counts the NULL and conversion rules give.
TEST(value_counts, each_kind_of_cell_counts_as_the_plain_loop_counts_it)
{
    const std::vector<counted_case> cases{
        {"doubles, -0.0 with 0.0, NaN and an absent cell left out",
         column_of(kind::double_, words_of({1.5, -0.0, 0.0, nan, 1.5, -infinity, 5e-324, 7.0}),
                   {1, 1, 1, 1, 1, 1, 1, 0}),
         value_kind::doubles,
         std::map<double, std::uint64_t>{{-infinity, 1}, {0.0, 2}, {5e-324, 1}, {1.5, 2}}},
        {"integers read as doubles, INT64_MIN left out",
         column_of(kind::int64, {3, int64_null, -2, 3, int64_max}), value_kind::doubles,
         std::map<double, std::uint64_t>{{-2.0, 1}, {3.0, 2}, {static_cast<double>(int64_max), 1}}},
        {"integers", column_of(kind::int64, {-1, 0, int64_max, -1, int64_null + 1}), value_kind::integers,
         std::map<double, std::uint64_t>{{static_cast<double>(int64_null + 1), 1},
                                         {-1.0, 2},
                                         {0.0, 1},
                                         {static_cast<double>(int64_max), 1}}},
        {"doubles read as integers where they are whole and in range",
         column_of(kind::double_, words_of({2.0, 2.5, -0.0, 9.3e18, -4.0, infinity, 2.0})),
         value_kind::integers, std::map<double, std::uint64_t>{{-4.0, 1}, {0.0, 1}, {2.0, 2}}},
        {"nothing but NULL", column_of(kind::double_, words_of({nan, nan})), value_kind::doubles,
         std::nullopt},
        {"times and bytes stand for no number", column_of(kind::timespec, {1, 2, 3, 4}), value_kind::doubles,
         std::nullopt},
    };
    for (const auto & [name, column, as, counts] : cases) {
        const std::size_t rows =
            column.kind == kind::timespec ? column.words.size() / 2 : column.words.size();
        const std::string bytes = written(as, &column, rows);
        for (const type aggregation : {type::histogram, type::median, type::distinct_count})
            EXPECT_EQ(bytes, evaluated(aggregation, as, &column, rows)) << name;
        if (as == value_kind::doubles) {
            EXPECT_EQ(decoded_counts<double>(bytes), counts) << name;
        } else {
            const auto decoded = decoded_counts<std::int64_t>(bytes);
            ASSERT_EQ(decoded.has_value(), counts.has_value()) << name;
            if (decoded) {
                std::map<double, std::uint64_t> as_doubles;
                for (const auto & [value, count] : *decoded)
                    as_doubles.emplace(static_cast<double>(value), count);
                EXPECT_EQ(as_doubles, *counts) << name;
            }
        }
    }
    // A column the shard lacks: every row NULL.
    EXPECT_EQ(written(value_kind::integers, nullptr, 3),
              evaluated(type::histogram, value_kind::integers, nullptr, 3));
}

// Groups below and above the size sorted whole, values that share their
// lowest byte (whole doubles) and values that do not, counts of one and of
// many: the entries come in the order the plain loop writes them.
TEST(value_counts, groups_of_every_size_keep_the_entries_order)
{
    std::mt19937_64 rng{187};
    for (const std::size_t size : {1, 2, 63, 64, 65, 116, 300, 5'000})
        for (const std::int64_t spread : {4, 1'000, 1'000'000}) {
            std::uniform_int_distribution<std::int64_t> draw{-spread, spread};
            std::vector<std::int64_t> integers;
            std::vector<double> reals;
            std::vector<double> whole;
            std::map<double, std::uint64_t> counts;
            for (std::size_t i = 0; i < size; ++i) {
                const std::int64_t value = draw(rng);
                integers.push_back(value);
                reals.push_back(static_cast<double>(value) / 100);
                whole.push_back(static_cast<double>(value));
                ++counts[static_cast<double>(value)];
            }
            const auto integer_column = column_of(kind::int64, integers);
            const auto real_column = column_of(kind::double_, words_of(reals));
            const auto whole_column = column_of(kind::double_, words_of(whole));
            const std::string case_name = std::to_string(size) + " values within " + std::to_string(spread);
            for (const auto * column : {&integer_column, &real_column, &whole_column})
                for (const value_kind as : {value_kind::doubles, value_kind::integers})
                    EXPECT_EQ(written(as, column, size), evaluated(type::histogram, as, column, size))
                        << case_name;
            EXPECT_EQ(decoded_counts<double>(written(value_kind::doubles, &whole_column, size)), counts)
                << case_name;
        }
}

// One writer for many groups starts every group afresh, an empty one too.
TEST(value_counts, each_group_starts_afresh)
{
    const auto column = column_of(kind::int64, {5, 5, 7, int64_null});
    value_counts_writer counts{value_kind::integers};
    std::string out;
    counts.add(&column, 0);
    counts.add(&column, 2);
    counts.append_to(out);
    counts.add(&column, 3);
    counts.append_to(out);
    counts.add(&column, 1);
    counts.append_to(out);
    const stored_column first = column_of(kind::int64, {5, 7});
    const stored_column last = column_of(kind::int64, {5});
    EXPECT_EQ(out, written(value_kind::integers, &first, 2) + written(value_kind::integers, nullptr, 1) +
                       written(value_kind::integers, &last, 1));
    EXPECT_EQ(written(value_kind::integers, nullptr, 1), std::string(1, '\0'));
}

TEST(value_counts, writes_the_frequency_maps_of_numbers)
{
    for (const type aggregation : {type::histogram, type::median, type::distinct_count}) {
        EXPECT_TRUE(value_counts_writer::writes(aggregation, value_kind::doubles));
        EXPECT_TRUE(value_counts_writer::writes(aggregation, value_kind::integers));
        EXPECT_FALSE(value_counts_writer::writes(aggregation, value_kind::timestamps));
        EXPECT_FALSE(value_counts_writer::writes(aggregation, value_kind::bytes));
    }
    for (const type aggregation : {type::count, type::approximate_median, type::tdigest, type::sum})
        EXPECT_FALSE(value_counts_writer::writes(aggregation, value_kind::doubles));
}

} // namespace YVO_FILE_ID
