// A table whose time to live changed while it held rows, end to end on one
// node and on three: every reader gives, and every write that meets stored
// rows leaves, what a table made with that time to live and given the same
// rows does. The model is that table, read the same way.

#include "connected_cluster.hpp"
#include "scratch_folder.hpp"
#include "ttl_tables.hpp"

#include "records/entries/bucket_names.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;

// A time to live before the change and after it, in seconds (0: none).
struct transition
{
    std::int64_t before = 0;
    std::int64_t after = 0;
    // Whether the change goes through ALTER TABLE (else yvo_ts_set_ttl).
    bool statement = true;
};

constexpr std::int64_t day = 86'400;

void change_ttl(yvo_handle_t handle, const std::string & table, const transition & change)
{
    if (change.statement) {
        const auto set =
            run_query(handle, "ALTER TABLE " + table + " SET TTL " + std::to_string(change.after) + "s");
        ASSERT_EQ(set.code, yvo_e_ok) << set.message;
        return;
    }
    ASSERT_EQ(yvo_ts_set_ttl(handle, table.c_str(), static_cast<std::uint64_t>(change.after) * 1000),
              yvo_e_ok)
        << last_error(handle).second;
}

class ttl_roads : public ::testing::TestWithParam<std::tuple<std::size_t, transition>>
{
  protected:
    void SetUp() override
    {
        const auto & change = std::get<1>(GetParam());
        create_ttl_table(c.handle, "moved", change.before);
        create_ttl_table(c.handle, "model", change.after);
        // Rows on both sides of the change, in the same hourly shards.
        before = ttl_rows::make(ttl_first_second, 1'800, 24, 0);
        after = ttl_rows::make(ttl_first_second + 900, 1'800, 24, 1);
        for (const char * table : {"moved", "model"})
            ASSERT_EQ(push_ttl_rows(c.handle, table, before), yvo_e_ok) << last_error(c.handle).second;
        change_ttl(c.handle, "moved", change);
        for (const char * table : {"moved", "model"})
            ASSERT_EQ(push_ttl_rows(c.handle, table, after), yvo_e_ok) << last_error(c.handle).second;
    }

    // Both tables given the same write.
    template <typename Write> void write_both(Write && write)
    {
        for (const char * table : {"moved", "model"})
            write(std::string{table});
    }

    void expect_same_reads(std::size_t rows)
    {
        yvo::api::test_support::expect_same_reads(c.handle, "moved", "model", rows);
    }

    connected_cluster c{std::get<0>(GetParam())};
    ttl_rows before;
    ttl_rows after;
};

TEST_P(ttl_roads, every_reader_gives_the_rows_of_a_table_made_with_its_time_to_live)
{
    expect_same_reads(48);
    // SELECT hands the rows out in time order, those pushed before the
    // change among those pushed after.
    const auto selected = selected_rows(c.handle, "moved");
    EXPECT_TRUE(std::ranges::is_sorted(selected, {}, [](const auto & row) { return row.front(); }));
}

TEST_P(ttl_roads, every_bucket_is_named_and_expires_by_the_present_time_to_live)
{
    const auto moved = bucket_names(c.handle, "moved");
    ASSERT_EQ(moved.size(), 12U);
    expect_buckets_as_model(c.handle, "moved", "model");
    const auto model = bucket_names(c.handle, "model");
    for (std::size_t k = 0; k < moved.size(); ++k)
        EXPECT_EQ(yvo::compute_rip_time(moved[k]), yvo::compute_rip_time(model[k])) << moved[k];
}

TEST_P(ttl_roads, copy_then_import_gives_the_rows_back)
{
    scratch_folder folder{"ttl_roads"};
    for (const char * format : {"CSV", "PARQUET"}) {
        write_both([&](const std::string & table) {
            const auto file = (folder.path / (table + "." + format)).string();
            const auto copied = run_query(c.handle, "COPY (SELECT $timestamp, d, i, s, b, t, y FROM " +
                                                        table + ") INTO '" + file + "' FORMAT " + format);
            ASSERT_EQ(copied.code, yvo_e_ok) << copied.message;
            create_ttl_table(c.handle, table + "_back_" + format, 0);
            const auto imported = run_query(
                c.handle, "IMPORT INTO " + table + "_back_" + format + " FILES (uris = ['" + file + "']" +
                              (std::string{format} == "PARQUET" ? ", format = PARQUET" : "") + ")");
            ASSERT_EQ(imported.code, yvo_e_ok) << imported.message;
        });
        const auto back = bulk_read_rows(c.handle, std::string{"moved_back_"} + format);
        EXPECT_EQ(back.size(), 48U) << format;
        EXPECT_EQ(back, bulk_read_rows(c.handle, std::string{"model_back_"} + format)) << format;
    }
}

TEST_P(ttl_roads, a_truncating_push_empties_the_range_of_every_earlier_row)
{
    auto fresh = ttl_rows::make(ttl_first_second + 3 * ttl_hour, 600, 12, 2);
    write_both([&](const std::string & table) {
        EXPECT_EQ(
            push_ttl_rows(c.handle, table, fresh, yvo_exp_batch_push_truncate,
                          yvo_exp_batch_deduplication_mode_disabled, {},
                          {{{ttl_first_second + 3 * ttl_hour, 0}, {ttl_first_second + 5 * ttl_hour, 0}}}),
            yvo_e_ok)
            << last_error(c.handle).second;
    });
    // 8 rows of the two hours went, 12 came.
    expect_same_reads(48 - 8 + 12);
}

TEST_P(ttl_roads, deduplicating_pushes_meet_the_rows_pushed_before_the_change)
{
    // The rows pushed before the change, again: dropped whole, then upserted
    // by time with other values.
    write_both([&](const std::string & table) {
        EXPECT_EQ(push_ttl_rows(c.handle, table, before, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_drop),
                  yvo_e_ok)
            << last_error(c.handle).second;
    });
    expect_same_reads(48);
    auto corrected = before;
    for (auto & value : corrected.i)
        value += 1'000'000;
    write_both([&](const std::string & table) {
        EXPECT_EQ(push_ttl_rows(c.handle, table, corrected, yvo_exp_batch_push_transactional,
                                yvo_exp_batch_deduplication_mode_upsert, {"$timestamp"}),
                  yvo_e_ok)
            << last_error(c.handle).second;
    });
    expect_same_reads(48);
}

TEST_P(ttl_roads, import_with_deduplicate_meets_the_rows_pushed_before_the_change)
{
    scratch_folder folder{"ttl_roads"};
    const auto file = (folder.path / "before.csv").string();
    create_ttl_table(c.handle, "before_only", 0);
    ASSERT_EQ(push_ttl_rows(c.handle, "before_only", before), yvo_e_ok);
    const auto copied =
        run_query(c.handle, "COPY (SELECT $timestamp, d, i, s, b, t, y FROM before_only) INTO '" + file +
                                "' FORMAT CSV");
    ASSERT_EQ(copied.code, yvo_e_ok) << copied.message;
    write_both([&](const std::string & table) {
        const auto imported = run_query(c.handle, "IMPORT INTO " + table + " FILES (uris = ['" + file +
                                                      "'], DEDUPLICATE = DROP)");
        EXPECT_EQ(imported.code, yvo_e_ok) << imported.message;
    });
    expect_same_reads(48);
}

TEST_P(ttl_roads, statements_that_meet_stored_rows_meet_every_one)
{
    // Every row of the change's first half once more, so that each has a
    // duplicate: WHERE DUPLICATE removes them all again.
    write_both(
        [&](const std::string & table) { EXPECT_EQ(push_ttl_rows(c.handle, table, before), yvo_e_ok); });
    expect_same_reads(72);
    std::vector<std::string> answers;
    for (const std::string statement :
         {"DELETE FROM {} WHERE DUPLICATE", "TRIM TABLE {}", "UPDATE {} SET i = i + 1 WHERE d > 3",
          "DELETE FROM {} WHERE i > 40"}) {
        std::vector<std::vector<std::vector<std::string>>> tables;
        write_both([&](const std::string & table) {
            auto text = statement;
            text.replace(text.find("{}"), 2, table);
            auto done = run_query(c.handle, text);
            EXPECT_EQ(done.code, yvo_e_ok) << text << ": " << done.message;
            // TRIM's row names the table: its figures are compared.
            for (auto & row : done.rows)
                if (!row.empty() && row.front() == table) row.front() = "table";
            tables.push_back(done.rows);
        });
        EXPECT_EQ(tables.front(), tables.back()) << statement;
        EXPECT_EQ(selected_rows(c.handle, "moved"), selected_rows(c.handle, "model")) << statement;
    }
    expect_same_reads(selected_rows(c.handle, "model").size());
}

std::string change_name(const ::testing::TestParamInfo<std::tuple<std::size_t, transition>> & info)
{
    const auto & [nodes, change] = info.param;
    const auto ttl = [](std::int64_t seconds) {
        return seconds == 0 ? std::string{"none"} : std::to_string(seconds / day) + "d";
    };
    return std::to_string(nodes) + "_nodes_" + ttl(change.before) + "_to_" + ttl(change.after) +
           (change.statement ? "_by_alter_table" : "_by_yvo_ts_set_ttl");
}

INSTANTIATE_TEST_SUITE_P(
    changes, ttl_roads,
    ::testing::Combine(::testing::Values(std::size_t{1}, std::size_t{3}),
                       ::testing::Values(transition{0, 30 * day, true}, transition{7 * day, 365 * day, false},
                                         transition{365 * day, 7 * day, true}, transition{30 * day, 0, false},
                                         transition{30 * day, 30 * day, true})),
    change_name);

} // namespace YVO_FILE_ID
