#include "records/entries/bucket_names.hpp"
#include "util/decimal.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <stdexcept>
#include <string>

namespace YVO_FILE_ID {

using namespace std::string_view_literals;
using std::chrono::milliseconds;

const std::string example_name =
    "..ts.t.bkt.000001700000000000.shrd.000000000086400000.ttl.000000000000003600";

yvo::alias<> example_bucket(std::int64_t start = 1700000000000, std::int64_t ttl = 3600)
{
    const std::string suffix = yvo::format_ts_alias_suffix(86400000, ttl);
    return yvo::compute_ts_bucket_alias(yvo::slice{"t"sv}, start, yvo::slice{std::string_view{suffix}});
}

bool is_not_found(std::string_view view)
{
    return view.empty() && view.data() == nullptr;
}

TEST(bucket_names, worked_example_holds_byte_for_byte)
{
    const auto bucket = example_bucket();
    EXPECT_EQ(bucket.name, example_name);
    EXPECT_EQ(bucket.name.size(), 76u);
    EXPECT_EQ(bucket.id, yvo::compute_alias_id(example_name));

    EXPECT_EQ(yvo::compute_rip_time(bucket.name), 1700090000000000000);
    EXPECT_EQ(yvo::extract_ttl_from_alias(bucket.name), 3600);
    milliseconds start{-1};
    EXPECT_TRUE(yvo::timeseries_bucket_parser::get_timestamp(bucket.name, start));
    EXPECT_EQ(start, milliseconds{1700000000000});
    EXPECT_EQ(yvo::extract_ts_alias_from_bucket_alias_view(bucket.name), "t");
    EXPECT_EQ(yvo::extract_ts_alias_from_bucket_alias(bucket.name).name, "t");
    EXPECT_EQ(yvo::extract_ts_alias_from_bucket_alias(bucket.name).id, yvo::compute_alias_id("t"));

    const auto [start_text, shard_text, ttl_text] =
        yvo::extract_ts_time_shard_and_ttl_from_alias(bucket.name);
    EXPECT_EQ(start_text, "000001700000000000");
    EXPECT_EQ(shard_text, "000000000086400000");
    EXPECT_EQ(ttl_text, "000000000000003600");
}

TEST(bucket_names, column_bucket_of_the_worked_example)
{
    const std::string column_name = yvo::compute_ts_bucket_column_alias(example_name, "c");
    EXPECT_EQ(column_name, "..ts.t.col.c.bkt.001700000000000.shrd.000000000086400000.ttl.000000000000003600");
    const auto [table, column] = yvo::extract_ts_and_column_from_bucket_column_alias(column_name);
    EXPECT_EQ(table, "t");
    EXPECT_EQ(column, "c");
    EXPECT_EQ(yvo::compute_ts_bucket_column_alias(example_name, ""),
              "..ts.t.col..bkt.001700000000000.shrd.000000000086400000.ttl.000000000000003600");
}

TEST(bucket_names, bucket_without_ttl_has_no_suffix)
{
    EXPECT_EQ(yvo::format_ts_alias_suffix(86400000, 0), "");
    EXPECT_EQ(yvo::format_ts_alias_suffix(0, 1), ".shrd.000000000000000000.ttl.000000000000000001");
    EXPECT_EQ(yvo::format_ts_alias_suffix(-5, 1), ".shrd.-00000000000000005.ttl.000000000000000001");

    const auto bucket = example_bucket(1700000000000, 0);
    EXPECT_EQ(bucket.name, "..ts.t.bkt.000001700000000000");
    EXPECT_EQ(yvo::extract_ttl_from_alias(bucket.name), 0);
    EXPECT_EQ(yvo::compute_rip_time(bucket.name), 0);
    milliseconds start{};
    EXPECT_TRUE(yvo::timeseries_bucket_parser::get_timestamp(bucket.name, start));
    EXPECT_EQ(start, milliseconds{1700000000000});
}

TEST(bucket_names, negative_start_pads_after_its_sign)
{
    const auto bucket = example_bucket(-42, 0);
    EXPECT_EQ(bucket.name, "..ts.t.bkt.-00000000000000042");
    milliseconds start{};
    EXPECT_FALSE(yvo::timeseries_bucket_parser::get_timestamp(bucket.name, start));
    EXPECT_EQ(yvo::util::read_signed_decimal("-00000000000000042"), -42);
    // A number wider than 18 characters is written in full.
    EXPECT_EQ(example_bucket(std::numeric_limits<std::int64_t>::min(), 0).name,
              "..ts.t.bkt.-9223372036854775808");
}

TEST(bucket_names, prefix_of_all_buckets_has_no_final_dot)
{
    const auto prefix = yvo::compute_ts_bucket_prefix(yvo::slice{"t"sv});
    EXPECT_EQ(prefix.name, "..ts.t.bkt");
    EXPECT_EQ(prefix.id, yvo::compute_alias_id("..ts.t.bkt"));
}

TEST(bucket_names, table_named_with_the_bucket_marker)
{
    const auto bucket = yvo::compute_ts_bucket_alias(
        yvo::slice{"a.bkt.b"sv}, 5, yvo::slice{".shrd.000000000000000010.ttl.000000000000000001"sv});
    EXPECT_EQ(yvo::extract_ts_alias_from_bucket_alias_view(bucket.name), "a.bkt.b");
    EXPECT_EQ(std::get<0>(yvo::extract_ts_time_shard_and_ttl_from_alias(bucket.name)).substr(0, 1), "b");
    EXPECT_EQ(yvo::compute_rip_time(bucket.name), 0);
}

// The names a removal of table t's own buckets takes, among those that
// begin as its buckets do: the buckets compute_ts_bucket_alias makes for t,
// with and without a time to live, and not those it makes for tables named
// "t.bkt", "t.bkt.x" or "t.bkt.<a start of t's>".
TEST(bucket_names, own_buckets_of_a_table_among_those_of_tables_named_like_it)
{
    const std::string ttl_suffix = yvo::format_ts_alias_suffix(86'400'000, 2'592'000);
    const auto bucket_of = [&](std::string_view table, std::int64_t start, bool ttl) {
        return yvo::compute_ts_bucket_alias(yvo::slice{table}, start, yvo::slice{ttl ? ttl_suffix : ""}).name;
    };
    for (const bool ttl : {false, true})
        for (const std::int64_t start :
             {std::int64_t{0}, std::int64_t{1'704'067'200'000}, std::int64_t{-42}}) {
            EXPECT_TRUE(yvo::is_ts_bucket_of(bucket_of("t", start, ttl), "t")) << start;
            for (const char * other : {"t.bkt", "t.bkt.x", "t.bkt.000001704067200000", "t.bkt.0.shrd.1"}) {
                EXPECT_FALSE(yvo::is_ts_bucket_of(bucket_of(other, start, ttl), "t")) << other;
                EXPECT_TRUE(yvo::is_ts_bucket_of(bucket_of(other, start, ttl), other)) << other;
                EXPECT_TRUE(bucket_of(other, start, ttl).starts_with("..ts.t.bkt.")) << other;
            }
        }
    for (const char * name : {"..ts.t.bkt.", "..ts.t.bkt.00000000000000001", "..ts.t.bkt.0000000000000000001",
                              "..ts.t.bkt.00000000000000000x", "..ts.t.bkt.000000000000000000.shrd.",
                              "..ts.t.bkt.000000000000000000.ttl.000000000000000000",
                              "..ts.u.bkt.000000000000000000", ".ts.t.bkt.000000000000000000"})
        EXPECT_FALSE(yvo::is_ts_bucket_of(name, "t")) << name;

    // The tables whose buckets begin as t's.
    for (const char * other : {"t.bkt", "t.bkt.", "t.bkt.x", "t.bkt.000001704067200000"})
        EXPECT_TRUE(yvo::shares_ts_bucket_prefix(other, "t")) << other;
    for (const char * other : {"t", "t.bkt2", "t.bk", "t.bktx", "u.bkt.x", "tt.bkt.x", ".bkt.x"})
        EXPECT_FALSE(yvo::shares_ts_bucket_prefix(other, "t")) << other;
}

// Of t's own bucket names, those a table of daily shards gives under some
// time to live: none, or the suffix of its shard size and a time to live
// that is not 0, written as the builder writes them.
TEST(bucket_names, names_a_table_of_one_shard_size_gives_its_buckets)
{
    constexpr std::int64_t day_ms = 86'400'000;
    const auto named = [](std::string_view suffix) {
        return yvo::compute_ts_bucket_alias(yvo::slice{"t"sv}, -42, yvo::slice{suffix}).name;
    };
    for (const std::int64_t ttl : {std::int64_t{1}, std::int64_t{2'592'000}, std::int64_t{-3'600}})
        EXPECT_TRUE(yvo::names_ts_bucket_of(named(yvo::format_ts_alias_suffix(day_ms, ttl)), "t", day_ms))
            << ttl;
    EXPECT_TRUE(yvo::names_ts_bucket_of(named(""), "t", day_ms));
    const std::string others[] = {
        // Another shard size.
        named(yvo::format_ts_alias_suffix(2 * day_ms, 3'600)),
        named(yvo::format_ts_alias_suffix(day_ms - 1, 3'600)),
        // A time to live of 0 written out, which the builder leaves out.
        named(".shrd.000000000086400000.ttl.000000000000000000"),
        named(".shrd.000000000086400000.ttl.-00000000000000000"),
        // A number the builder would write otherwise.
        named(".shrd.000000000086400000.ttl.0000000000000-3600"),
        named(".shrd.-00000086400000000.ttl.000000000000003600"),
        // Another table's, and no bucket at all.
        yvo::compute_ts_bucket_alias(yvo::slice{"u"sv}, 0, yvo::slice{""sv}).name,
        "..ts.t.bkt.moving",
    };
    for (const auto & name : others)
        EXPECT_FALSE(yvo::names_ts_bucket_of(name, "t", day_ms)) << name;
}

TEST(bucket_names, table_view_of_a_marker_inside_the_first_five_characters_runs_to_the_end)
{
    EXPECT_EQ(yvo::extract_ts_alias_from_bucket_alias_view(".bkt.abcdefghij"), "abcdefghij");
    EXPECT_TRUE(is_not_found(yvo::extract_ts_alias_from_bucket_alias_view("..ts.t.bkt.")));
    EXPECT_TRUE(is_not_found(yvo::extract_ts_alias_from_bucket_alias_view("..ts.table.nobucket")));
}

TEST(bucket_names, index_reader_needs_three_characters_after_the_marker)
{
    EXPECT_EQ(yvo::extract_ts_index_from_bucket_alias("..ts.t.bkt.000123"), "123");
    EXPECT_EQ(yvo::extract_ts_index_from_bucket_alias("..ts.t.bkt.000"), "");
    EXPECT_TRUE(is_not_found(yvo::extract_ts_index_from_bucket_alias("..ts")));
    EXPECT_TRUE(is_not_found(yvo::extract_ts_index_from_bucket_alias("..ts.t.nothing")));
    EXPECT_THROW(yvo::extract_ts_index_from_bucket_alias("..ts.t.bkt.00"), std::out_of_range);
    EXPECT_THROW(yvo::compute_ts_bucket_column_alias("..ts.table.bkt.00", "c"), std::out_of_range);
    EXPECT_EQ(yvo::compute_ts_bucket_column_alias("..ts.t.bkt.0", "c"), "");
    EXPECT_EQ(yvo::compute_ts_bucket_column_alias("..ts.table.bkt.000", "c"), "");
}

TEST(bucket_names, column_bucket_reader_refuses_other_shapes)
{
    const std::string_view names[] = {
        "..ts.t.col.c.bkt",         // 16 characters
        "..tx.t.col.c.bkt.000",     // wrong prefix
        "..ts.table.column.bkt.00", // no column marker
        "..ts..col.c.bkt.000",      // empty table
        "..ts.table.col.",          // nothing after the column marker
        "..ts.table.col.c.000",     // no bucket marker after the column
        "..ts.col.xyz.bkt.000",     // the column marker overlaps the prefix
    };
    for (auto name : names) {
        const auto [table, column] = yvo::extract_ts_and_column_from_bucket_column_alias(name);
        EXPECT_TRUE(is_not_found(table) && is_not_found(column)) << name;
    }
    const auto [table, column] = yvo::extract_ts_and_column_from_bucket_column_alias("..ts.tab.col..bkt.000");
    EXPECT_EQ(table, "tab");
    EXPECT_EQ(column, "");
}

TEST(bucket_names, short_or_partial_names_give_no_numbers)
{
    const std::string_view names[] = {
        "..ts.t.bkt.0.shrd.1.ttl.", // exactly 24 characters
        "..ts.t.bkt.000000000000000000",
        "xx.ts.t.bkt.000000000000000000.shrd.1.ttl.1",
        "..ts.t.bkt.000000000000000001.shrd.1.ttl.",
        "..ts.t.bkt.000000000000000001.shrd.1.ttl.x",
    };
    for (auto name : names) {
        EXPECT_EQ(yvo::extract_ttl_from_alias(name), 0) << name;
        EXPECT_EQ(yvo::compute_rip_time(name), 0) << name;
    }
    const auto [start, shard, ttl] = yvo::extract_ts_time_shard_and_ttl_from_alias(names[0]);
    EXPECT_TRUE(is_not_found(start) && is_not_found(shard) && is_not_found(ttl));
}

TEST(bucket_names, rip_time_needs_every_number_while_the_ttl_needs_only_its_own)
{
    for (auto name :
         {"..ts.t.bkt..shrd.000000000000000001.ttl.1"sv, "..ts.t.bkt.000000000000000001.shrd..ttl.1"sv,
          "..ts.t.bkt.x00000000000000001.shrd.1.ttl.1"sv}) {
        EXPECT_EQ(yvo::extract_ttl_from_alias(name), 1) << name;
        EXPECT_EQ(yvo::compute_rip_time(name), 0) << name;
    }
}

TEST(bucket_names, ttl_text_ends_at_an_opening_brace)
{
    const std::string name = example_name + ".{\"more\":1}";
    EXPECT_EQ(yvo::extract_ttl_from_alias(name), 3600);
    EXPECT_EQ(yvo::compute_rip_time(name), 1700090000000000000);
}

TEST(bucket_names, rip_time_wraps_around_without_undefined_behaviour)
{
    // (start + shard + ttl x 1000) x 10^6 in 64-bit two's complement.
    const std::string name = "..ts.t.bkt.9223372036854775807.shrd.000000000000000001.ttl.000000000000000001";
    const std::uint64_t end_ms = 9223372036854775807ULL + 1 + 1000;
    EXPECT_EQ(yvo::compute_rip_time(name), static_cast<std::int64_t>(end_ms * 1000000ULL));
    const std::string largest_shard = "..ts.t.bkt.0.shrd.9223372036854775807.ttl.000000000000000001";
    EXPECT_EQ(yvo::compute_rip_time(largest_shard), 0);
    const std::string out_of_range = "..ts.t.bkt.9223372036854775808.shrd.000000000000000001.ttl.1";
    EXPECT_EQ(yvo::compute_rip_time(out_of_range), 0);
}

TEST(bucket_names, bucket_start_reader)
{
    const struct
    {
        std::string_view name;
        bool found;
        std::int64_t start_ms;
    } cases[] = {
        {"..ts.t.bkt.000000000000000000", true, 0},
        {"..ts.t.bkt.0", true, 0},
        {"..ts.t.bkt.", false, 0},
        {"..ts.t.bkt.x", false, 0},
        {"..ts.t.bkt.0x", true, 0},
        {"..ts.t.bkt.000000000000000042.shrd.1.ttl.1", true, 42},
        {"..ts.t.bkt.9223372036854775807", true, 9223372036854775807},
        {"..ts.t.bkt.9223372036854775808", false, 0},
        {"..ts.t.bkt.123456789012345678901234567890", false, 0}, // refused, not wrapped
        {"..ts.t.bkt.+5", false, 0},
        {"xx.ts.t.bkt.5", false, 0},
        {"..ts", false, 0},
        {"..ts.no.marker", false, 0},
    };
    for (const auto & c : cases) {
        milliseconds start{-7};
        EXPECT_EQ(yvo::timeseries_bucket_parser::get_timestamp(c.name, start), c.found) << c.name;
        if (c.found) {
            EXPECT_EQ(start, milliseconds{c.start_ms}) << c.name;
        }
    }
}

} // namespace YVO_FILE_ID
