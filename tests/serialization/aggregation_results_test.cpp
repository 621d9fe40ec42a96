// Aggregation replies as nodes write them: every image below is written out
// by hand from the layout (counter, then per native function its group-key
// kind and its ordered partial results).

#include "log_capture.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/protocol/ts/aggregation_results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::protocol::ts;
using bytes = std::vector<std::uint8_t>;

bytes concat(std::initializer_list<bytes> parts)
{
    bytes out;
    for (const auto & part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

bytes word(std::uint64_t value)
{
    bytes out;
    for (int i = 0; i < 8; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return out;
}

int error_of(const boost::system::error_code & error)
{
    return error.value();
}

// first($timestamp): aggregation 0, no qualifier, the name, no parameters.
const bytes first_of_timestamps{0x00, 0x00, 0x0A, '$', 't', 'i', 'm', 'e', 's', 't', 'a', 'm', 'p', 0x00};
const bytes last_of_timestamps{0x01, 0x00, 0x0A, '$', 't', 'i', 'm', 'e', 's', 't', 'a', 'm', 'p', 0x00};

// A timestamp data point (alternative 6) of the row at `seconds`, count 1.
bytes timestamp_point(std::uint64_t seconds)
{
    return concat({{0x06}, word(seconds), word(0), word(1), word(seconds), word(0)});
}

query::native_function timestamp_function(aggregation_type type)
{
    return {type, query::identifier{"$timestamp"}};
}

TEST(aggregation_results, a_reply_of_first_and_last_timestamps)
{
    // Counter 5; two functions, each without group key, one bucket at 0 s.
    const auto reply = concat({{0x05, 0x02},
                               first_of_timestamps,
                               {0x00, 0x01, 0x00, 0x00},
                               timestamp_point(10),
                               last_of_timestamps,
                               {0x00, 0x01, 0x00, 0x00},
                               timestamp_point(20),
                               {0xEE}});
    serialization::read_view input{reply.data(), reply.size()};
    evaluate_aggregation_result result;
    ASSERT_FALSE(decode_aggregation_reply(input, result));
    // Bytes after the map are left alone.
    EXPECT_EQ(input.size(), 1u);
    EXPECT_EQ(result.count, 5u);
    ASSERT_EQ(result.results.size(), 2u);
    const auto & first = std::get<0>(result.results.at(timestamp_function(aggregation_type::first)));
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first.begin()->first.timestamp, (yvo::timespec{0, 0}));
    const auto & point = std::get<data_point<yvo::timespec>>(first.begin()->second.as_variant());
    EXPECT_EQ(point.value, (yvo::timespec{10, 0}));
    EXPECT_EQ(point.timestamp, (yvo::timespec{10, 0}));
    EXPECT_EQ(point.count, 1u);
    const auto & last = std::get<0>(result.results.at(timestamp_function(aggregation_type::last)));
    EXPECT_EQ(std::get<data_point<yvo::timespec>>(last.begin()->second.as_variant()).value,
              (yvo::timespec{20, 0}));
}

TEST(aggregation_results, empty_results_and_the_first_of_equal_functions)
{
    const bytes empty{0x07, 0x00};
    serialization::read_view input{empty.data(), empty.size()};
    evaluate_aggregation_result result;
    result.results[timestamp_function(aggregation_type::max)];
    ASSERT_FALSE(decode_aggregation_reply(input, result));
    EXPECT_EQ(result.count, 7u);
    EXPECT_TRUE(result.results.empty());

    // The second entry of first($timestamp) is read and discarded.
    const auto twice = concat({{0x02},
                               first_of_timestamps,
                               {0x00, 0x01, 0x00, 0x00},
                               timestamp_point(1),
                               first_of_timestamps,
                               {0x00, 0x01, 0x00, 0x00},
                               timestamp_point(2)});
    serialization::read_view second{twice.data(), twice.size()};
    aggregated_results results;
    ASSERT_FALSE(decode_aggregated_results(second, results));
    EXPECT_EQ(second.size(), 0u);
    ASSERT_EQ(results.size(), 1u);
    const auto & kept = std::get<0>(results.begin()->second);
    EXPECT_EQ(std::get<data_point<yvo::timespec>>(kept.begin()->second.as_variant()).value,
              (yvo::timespec{1, 0}));
}

TEST(aggregation_results, native_function_paths_and_parameters)
{
    test::log_capture logs;
    const auto decode = [](const bytes & image, query::native_function & function, std::size_t & left) {
        serialization::read_view input{image.data(), image.size()};
        const auto error = decode_native_function(input, function);
        left = input.size();
        return error_of(error);
    };
    query::native_function function;
    std::size_t left = 0;

    // Qualified, with a path of a key and a position.
    EXPECT_EQ(decode({0x09, 0x01, 't', 0x01, 'v', 0xFF, 0xFE, 0x02, 0x00, 0x01, 'k', 0x01, 0xFE, 0xFF, 0xFF,
                      0xFF, 0x00},
                     function, left),
              0);
    EXPECT_EQ(left, 0u);
    EXPECT_EQ(function.aggregation, aggregation_type::sum);
    EXPECT_EQ(function.column.qualifier, "t");
    EXPECT_EQ(function.column.qualifier_id, compute_alias_id("t"));
    EXPECT_EQ(function.column.name, "v");
    EXPECT_EQ(function.column.json_path, (query::json_path{std::string{"k"}, std::int32_t{-2}}));

    // Four bytes cannot be a marker and a path: they are the parameter count
    // (0x7F | 0x7E << 7 with the last two bytes, more than ten times what is
    // left).
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0xFF, 0xFE, 0x00, 0x00}, function, left), 2);
    // Five bytes are: an empty path, no parameters, one byte left over.
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0xFF, 0xFE, 0x00, 0x00, 0x00}, function, left), 0);
    EXPECT_EQ(left, 1u);
    EXPECT_TRUE(function.column.json_path.empty());

    // One valid parameter (the number 5) is refused, and named in the log.
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0x01, 0x00, 0x05}, function, left), 3);
    // A parameter of kind 3 fails as an undefined alternative.
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0x01, 0x03, 0x05}, function, left), 3);
    // A duration parameter of 1 month, then a string, both refused.
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0x02, 0x01, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x01, 'p'},
                     function, left),
              3);
    // A path step of kind 5.
    EXPECT_EQ(decode({0x00, 0x00, 0x01, 'c', 0xFF, 0xFE, 0x02, 0x00, 0x01, 'k', 0x05, 0x00}, function, left),
              3);
    EXPECT_EQ(decode({}, function, left), 2);

    EXPECT_THAT(
        logs.messages(),
        testing::IsSupersetOf({"cannot deserialize the native function: expected no parameters got [5]",
                               "cannot deserialize variant: index 3 is undefined",
                               "cannot deserialize the native function: expected no parameters got "
                               "[duration(0, 1, 0, 0, 0), 'p']",
                               "cannot deserialize variant: index 5 is undefined"}));
}

// One function whose map has the kind `kind` and the entries `entries`; the
// keys view the image, which lives until the next decode.
struct grouped_reply
{
    bytes image;
    aggregated_results results;
    std::size_t left = 0;

    int decode(std::uint8_t kind, const bytes & entries)
    {
        image = concat({{0x01}, first_of_timestamps, {kind}, entries});
        serialization::read_view input{image.data(), image.size()};
        const auto error = decode_aggregated_results(input, results);
        left = input.size();
        return error_of(error);
    }
};

TEST(aggregation_results, group_keys_of_every_kind)
{
    grouped_reply reply;
    auto & results = reply.results;
    const auto count_of = [](std::uint8_t count) { return bytes{0x01, count}; };

    // Byte strings: "b", "", "abc", "ab" come out as "", "ab", "abc", "b".
    ASSERT_EQ(reply.decode(1, concat({{0x04},
                                      {0x00, 0x00, 0x01, 'b'},
                                      count_of(1),
                                      {0x00, 0x00, 0x00},
                                      count_of(2),
                                      {0x00, 0x00, 0x03, 'a', 'b', 'c'},
                                      count_of(3),
                                      {0x00, 0x00, 0x02, 'a', 'b'},
                                      count_of(4)})),
              0);
    std::vector<std::string> keys;
    std::vector<std::uint64_t> counts;
    for (const auto & [key, value] : std::get<1>(results.begin()->second)) {
        keys.emplace_back(key.value.as_string_view());
        counts.push_back(std::get<aggregation::count_result>(value.as_variant()).count);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"", "ab", "abc", "b"}));
    EXPECT_EQ(counts, (std::vector<std::uint64_t>{2, 4, 3, 1}));

    // Doubles and integers take 8 bytes; a time before 1970 ten LEB128 bytes.
    ASSERT_EQ(reply.decode(2, concat({{0x01, 0x00, 0x00}, word(0x3FF0000000000000), count_of(1)})), 0);
    EXPECT_EQ(std::get<2>(results.begin()->second).begin()->first.value, 1.0);
    ASSERT_EQ(
        reply.decode(3, concat({{0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01, 0x00},
                                word(static_cast<std::uint64_t>(-5)),
                                count_of(1)})),
        0);
    const auto & by_integer = std::get<3>(results.begin()->second).begin()->first;
    EXPECT_EQ(by_integer.timestamp, (yvo::timespec{-1, 0}));
    EXPECT_EQ(by_integer.value, -5);
    ASSERT_EQ(reply.decode(4, concat({{0x01, 0x00, 0x00, 0x03, 0x07}, count_of(1)})), 0);
    EXPECT_EQ(std::get<4>(results.begin()->second).begin()->first.value, (yvo::timespec{3, 7}));
    EXPECT_EQ(reply.decode(2, {0x01, 0x00, 0x00, 0x00, 0x00}), 2);
}

TEST(aggregation_results, keys_out_of_order_sort_and_the_first_of_equal_keys_stays)
{
    grouped_reply reply;
    const auto entry = [](std::uint64_t key, std::uint8_t count) {
        return concat({{0x00, 0x00}, word(key), {0x01, count}});
    };
    const auto counted = [&reply] {
        std::vector<std::pair<std::int64_t, std::uint64_t>> seen;
        for (const auto & [key, value] : std::get<3>(reply.results.begin()->second))
            seen.emplace_back(key.value, std::get<aggregation::count_result>(value.as_variant()).count);
        return seen;
    };
    ASSERT_EQ(reply.decode(3, concat({{0x04}, entry(5, 1), entry(2, 2), entry(5, 3), entry(1, 4)})), 0);
    EXPECT_EQ(counted(), (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 4}, {2, 2}, {5, 1}}));
}

// What a sink is handed, for int64 group keys of count results.
struct recording_sink final : aggregated_entry_sink
{
    std::vector<std::size_t> kinds;
    std::vector<std::pair<std::int64_t, std::uint64_t>> taken;

    void expect_kind(std::size_t kind) override { kinds.push_back(kind); }
    void take(const aggregated_result_key<std::int64_t> & key, aggregation::partial_result && value) override
    {
        taken.emplace_back(key.value, std::get<aggregation::count_result>(value.as_variant()).count);
    }
    void take(const aggregated_result_key<std::monostate> &, aggregation::partial_result &&) override
    {
        unexpected();
    }
    void take(const aggregated_result_key<slice> &, aggregation::partial_result &&) override { unexpected(); }
    void take(const aggregated_result_key<double> &, aggregation::partial_result &&) override
    {
        unexpected();
    }
    void take(const aggregated_result_key<yvo::timespec> &, aggregation::partial_result &&) override
    {
        unexpected();
    }
    void take(const aggregated_result_key<aggregation::values_tuple> &,
              aggregation::partial_result &&) override
    {
        unexpected();
    }
    static void unexpected() { ADD_FAILURE() << "an entry of another key kind"; }
};

bytes count_entry(std::uint64_t key, std::uint8_t count)
{
    return concat({{0x00, 0x00}, word(key), {0x01, count}});
}

// Entries handed to a sink as they are read are the ones a map of them
// keeps: of equal keys the first, whether they are neighbours or not.
TEST(aggregation_results, a_sink_takes_the_entries_a_map_keeps)
{
    const auto entries = concat({{0x07},
                                 count_entry(1, 1),
                                 count_entry(5, 2),
                                 count_entry(5, 3),
                                 count_entry(2, 4),
                                 count_entry(1, 5),
                                 count_entry(7, 6),
                                 count_entry(2, 7)});
    const auto image = concat({{0x09, 0x01}, first_of_timestamps, {0x03}, entries});
    recording_sink sink;
    const std::function<aggregated_entry_sink *(const query::native_function &)> to_sink =
        [&sink](const query::native_function &) { return &sink; };
    serialization::read_view input{image.data(), image.size()};
    evaluate_aggregation_result streamed_reply;
    bool streamed = false;
    ASSERT_FALSE(decode_aggregation_reply(input, streamed_reply, to_sink, streamed));
    EXPECT_TRUE(streamed);
    EXPECT_EQ(input.size(), 0u);
    EXPECT_EQ(streamed_reply.count, 9u);
    EXPECT_TRUE(streamed_reply.results.empty());
    EXPECT_EQ(sink.kinds, (std::vector<std::size_t>{3}));

    serialization::read_view again{image.data(), image.size()};
    evaluate_aggregation_result mapped;
    ASSERT_FALSE(decode_aggregation_reply(again, mapped));
    std::vector<std::pair<std::int64_t, std::uint64_t>> kept;
    for (const auto & [key, value] : std::get<3>(mapped.results.begin()->second))
        kept.emplace_back(key.value, std::get<aggregation::count_result>(value.as_variant()).count);
    std::ranges::sort(sink.taken);
    EXPECT_EQ(sink.taken, kept);
    EXPECT_EQ(kept, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}, {2, 4}, {5, 2}, {7, 6}}));
}

// Only the functions given a sink go to it; a second entry of a function is
// read and dropped either way, and a function without entries still tells
// its key kind.
TEST(aggregation_results, a_sink_for_some_functions_and_the_first_of_equal_functions)
{
    const auto image = concat({{0x05, 0x04},
                               first_of_timestamps,
                               {0x03, 0x01},
                               count_entry(1, 1),
                               last_of_timestamps,
                               {0x03, 0x01},
                               count_entry(2, 2),
                               first_of_timestamps,
                               {0x03, 0x01},
                               count_entry(3, 3),
                               last_of_timestamps,
                               {0x03, 0x01},
                               count_entry(4, 4)});
    recording_sink sink;
    const std::function<aggregated_entry_sink *(const query::native_function &)> first_to_sink =
        [&sink](const query::native_function & function) -> aggregated_entry_sink * {
        return function.aggregation == aggregation_type::first ? &sink : nullptr;
    };
    serialization::read_view input{image.data(), image.size()};
    evaluate_aggregation_result reply;
    bool streamed = false;
    ASSERT_FALSE(decode_aggregation_reply(input, reply, first_to_sink, streamed));
    EXPECT_TRUE(streamed);
    EXPECT_EQ(sink.taken, (std::vector<std::pair<std::int64_t, std::uint64_t>>{{1, 1}}));
    ASSERT_EQ(reply.results.size(), 1u);
    const auto & last = std::get<3>(reply.results.at(timestamp_function(aggregation_type::last)));
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last.begin()->first.value, 2);

    const auto none = concat({{0x01, 0x01}, first_of_timestamps, {0x04, 0x00}});
    recording_sink empty;
    serialization::read_view nothing{none.data(), none.size()};
    const std::function<aggregated_entry_sink *(const query::native_function &)> to_empty =
        [&empty](const query::native_function &) { return &empty; };
    ASSERT_FALSE(decode_aggregation_reply(nothing, reply, to_empty, streamed));
    EXPECT_TRUE(streamed);
    EXPECT_EQ(empty.kinds, (std::vector<std::size_t>{4}));
    EXPECT_TRUE(empty.taken.empty());
    EXPECT_TRUE(reply.results.empty());
}

TEST(aggregation_results, values_tuple_keys)
{
    grouped_reply reply;
    auto & results = reply.results;
    const auto & left = reply.left;
    // Length 0: four bytes, the empty tuple.
    ASSERT_EQ(reply.decode(5, {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x01}), 0);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(std::get<5>(results.begin()->second).begin()->first.value.empty());
    // Length 7 of no values: accepted, seven bytes, the empty tuple.
    ASSERT_EQ(reply.decode(5, {0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB, 0x01, 0x01}), 0);
    EXPECT_EQ(left, 0u);
    EXPECT_TRUE(std::get<5>(results.begin()->second).begin()->first.value.empty());
    // Length 7 holding one bare tag and a spare byte: not one tuple.
    EXPECT_EQ(reply.decode(5, {0x01, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x00, 0xBB, 0x01, 0x01}), 1);
    // One int64 value (tag 2), viewed in place.
    const auto tuple = concat({{0x0E, 0x00, 0x00, 0x00, 0x01, 0x02}, word(9)});
    ASSERT_EQ(reply.decode(5, concat({{0x01, 0x00, 0x00}, tuple, {0x01, 0x01}})), 0);
    const auto & key = std::get<5>(results.begin()->second).begin()->first.value;
    EXPECT_EQ(key.length(), 14u);
    EXPECT_EQ(key.count(), 1u);
    EXPECT_EQ(reply.decode(5, {0x01, 0x00, 0x00, 0x0E, 0x00}), 2);
}

bytes varint(std::uint64_t value)
{
    bytes out;
    for (; value >= 0x80; value >>= 7)
        out.push_back(static_cast<std::uint8_t>(value | 0x80));
    out.push_back(static_cast<std::uint8_t>(value));
    return out;
}

// histogram(latency): aggregation 43, no qualifier, the name, no parameters.
const bytes histogram_of_latency{0x2B, 0x00, 0x07, 'l', 'a', 't', 'e', 'n', 'c', 'y', 0x00};

// A reply's frequency maps of a dashboard's thousands of groups: the map of
// every group holds, of each key, the occurrences of its first entry, in
// whatever order the groups' maps are decoded.
struct counted_groups
{
    bytes image;
    std::vector<aggregation::partial_result> expected;
};

counted_groups many_counted_groups(std::size_t groups)
{
    counted_groups out;
    out.image = concat({{0x01}, histogram_of_latency, {0x00}, varint(groups)});
    std::uint64_t state = 99;
    const auto next = [&state] {
        state = state * 6'364'136'223'846'793'005ULL + 1'442'695'040'888'963'407ULL;
        return state >> 33;
    };
    for (std::size_t g = 0; g < groups; ++g) {
        // The group's key: its minute's seconds and nanoseconds.
        const bytes seconds = varint(g * 60);
        out.image.insert(out.image.end(), seconds.begin(), seconds.end());
        out.image.push_back(0x00);
        if (g % 50 == 7) {
            // A group of another kind of partial result among them.
            const auto point = timestamp_point(g);
            out.image.insert(out.image.end(), point.begin(), point.end());
            out.expected.emplace_back(data_point<yvo::timespec>{
                {static_cast<std::int64_t>(g), 0}, {static_cast<std::int64_t>(g), 0}, 1});
            continue;
        }
        const bool doubles = g % 3 != 0;
        const std::uint64_t entries = next() % 120;
        out.image.push_back(doubles ? 0x1C : 0x1D);
        const bytes count = varint(entries);
        out.image.insert(out.image.end(), count.begin(), count.end());
        frequency_map<double> real;
        frequency_map<std::int64_t> whole;
        for (std::uint64_t e = 0; e < entries; ++e) {
            // Keys repeat now and then; occurrences take one to three bytes.
            const std::uint64_t occurrences = next() % 4 == 0 ? 1 + next() % 40'000 : 1 + next() % 3;
            std::uint64_t key_bits = 0;
            if (doubles) {
                const double key = static_cast<double>(200 + next() % 4'000) / 100;
                key_bits = std::bit_cast<std::uint64_t>(key);
                real.counts.try_emplace(key, occurrences);
            } else {
                const auto key = static_cast<std::int64_t>(next() % 4'000) - 2'000;
                key_bits = static_cast<std::uint64_t>(key);
                whole.counts.try_emplace(key, occurrences);
            }
            const auto key_bytes = word(key_bits);
            const auto occurrence_bytes = varint(occurrences);
            out.image.insert(out.image.end(), key_bytes.begin(), key_bytes.end());
            out.image.insert(out.image.end(), occurrence_bytes.begin(), occurrence_bytes.end());
        }
        if (doubles)
            out.expected.emplace_back(std::move(real));
        else
            out.expected.emplace_back(std::move(whole));
    }
    return out;
}

TEST(aggregation_results, frequency_maps_of_many_groups)
{
    const auto groups = many_counted_groups(3'000);
    serialization::read_view input{groups.image.data(), groups.image.size()};
    aggregated_results results;
    ASSERT_FALSE(decode_aggregated_results(input, results));
    EXPECT_EQ(input.size(), 0u);
    ASSERT_EQ(results.size(), 1u);
    const auto & map = std::get<0>(results.begin()->second);
    ASSERT_EQ(map.size(), groups.expected.size());
    std::size_t g = 0;
    for (const auto & [key, value] : map) {
        EXPECT_EQ(key.timestamp, (yvo::timespec{static_cast<std::int64_t>(g * 60), 0})) << g;
        EXPECT_TRUE(value == groups.expected[g]) << "group " << g;
        ++g;
    }
}

// A map that cannot be read among many fails the reply as it failed alone:
// the same error whether its bytes end, its count cannot fit or a varint
// runs past ten bytes.
TEST(aggregation_results, frequency_maps_of_many_groups_that_cannot_be)
{
    const auto groups = many_counted_groups(2'000);
    struct broken
    {
        const char * name;
        bytes tail;
        int error;
    };
    const broken cases[] = {
        {"ends inside a key", {0x1C, 0x02, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F, 0x01, 0, 0, 0}, 2},
        {"ends before an occurrence", {0x1D, 0x01, 1, 0, 0, 0, 0, 0, 0, 0}, 2},
        {"a count the bytes left cannot hold", {0x1C, 0x7F, 0, 0, 0, 0, 0, 0, 0, 0, 0x01}, 2},
        {"an occurrence of eleven bytes",
         {0x1C, 0x01, 0,    0,    0,    0,    0,    0,    0,    0,   0xFF,
          0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01},
         2},
    };
    for (const auto & c : cases) {
        // One group more, the broken one, at the end.
        auto image = groups.image;
        const auto old_count = varint(2'000);
        const auto new_count = varint(2'001);
        const std::size_t at = 1 + histogram_of_latency.size() + 1;
        ASSERT_TRUE(std::equal(old_count.begin(), old_count.end(), image.begin() + static_cast<long>(at)));
        std::copy(new_count.begin(), new_count.end(), image.begin() + static_cast<long>(at));
        image.insert(image.end(), {0xC0, 0x01, 0x00});
        image.insert(image.end(), c.tail.begin(), c.tail.end());
        serialization::read_view input{image.data(), image.size()};
        aggregated_results results;
        EXPECT_EQ(error_of(decode_aggregated_results(input, results)), c.error) << c.name;
        EXPECT_TRUE(results.empty()) << c.name;
    }
}

TEST(aggregation_results, counts_and_alternatives_that_cannot_be)
{
    test::log_capture logs;
    aggregated_results results;
    const auto decode = [&](const bytes & image) {
        serialization::read_view input{image.data(), image.size()};
        return error_of(decode_aggregated_results(input, results));
    };
    // Eleven entries cannot fit in one byte; ten pass the check and then
    // run out.
    EXPECT_EQ(decode({0x0B, 0x00}), 2);
    EXPECT_EQ(decode({0x0A, 0x00}), 2);
    EXPECT_EQ(decode({}), 2);
    EXPECT_EQ(decode(concat({{0x01}, first_of_timestamps, {0x06, 0x00}})), 3);
    EXPECT_EQ(decode(concat({{0x01}, first_of_timestamps})), 2);
    // A partial result of alternative 40.
    EXPECT_EQ(decode(concat({{0x01}, first_of_timestamps, {0x00, 0x01, 0x00, 0x00, 0x28}})), 3);
    EXPECT_EQ(decode(concat({{0x01}, first_of_timestamps, {0x00}})), 2);
    EXPECT_THAT(logs.messages(),
                testing::IsSupersetOf({"cannot deserialize variant: index 6 is undefined",
                                       "cannot deserialize variant: index 40 is undefined"}));
}

} // namespace YVO_FILE_ID
