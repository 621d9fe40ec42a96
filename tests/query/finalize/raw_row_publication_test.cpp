// The one-pass publication of plain raw rows against the general road
// (finalization, then row building) over the same raw chunks written by
// hand: the same names, rows and cells, byte for byte; that its strings are
// viewed where the raw rows keep them, and live as long as the result; and
// which statements take it.

#include "query/finalize/raw_row_publication.hpp"

#include "language/parse/reserved.hpp"
#include "query/finalize/finalize_results.hpp"
#include "util/shared_buffer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

template <typename T> using wire_vector = std::vector<T, tbb::scalable_allocator<T>>;
using bucket = protocol::ts::detail::bucket_result;

constexpr std::int64_t null_int = std::numeric_limits<std::int64_t>::min();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

client::node_client_base & idle_handle()
{
    static client::node_client_base handle{10'000, 0,      std::uint64_t{1} << 28, std::uint64_t{1} << 28,
                                           0,      360'000};
    return handle;
}

// A select item: a column of "t" (or unqualified), its output position and
// whether it is hidden.
struct item
{
    std::string name;
    std::optional<std::uint64_t> position;
    bool hidden = false;
    bool qualified = true;
};

struct statement_case
{
    const char * what;
    std::vector<item> items;
    std::vector<order_stmt> order;
    std::uint64_t offset = 0;
    std::uint64_t limit = 0;
    // Chunks of more rows than one thread writes on its own, after the
    // small ones, and many distinct strings.
    bool many_rows = false;
    // After those, more one-row chunks (one-row shards) than one thread
    // writes on its own, so that one task writes the rows of many chunks.
    bool one_row_chunks = false;
};

// Table t: x double (0), i int64 (1), s string (2), b blob (3), w timestamp
// (4), y symbol (5, its codes already turned into symbols); its raw rows in
// chunks of every shape a reply can leave: equal base times, a chunk before
// 1970, NULL values of each kind, empty strings, chunks without a column,
// with data of another kind or with fewer values than rows. The bytes of
// strings and blobs lie where a reply's fold leaves them: in the raw rows'
// arena, or in a received reply that the raw rows hold.
struct raw_statement
{
    table_map tables;
    prerequest prepared;
    std::vector<order_stmt> order;
    intermediate_results results;
    std::vector<std::string> texts{"a", "", "bc", "a", "zz", "a"};

    explicit raw_statement(const statement_case & c)
    {
        merge_table(tables, make_alias("t"), table_origin::from, make_alias("t"));
        auto & columns = tables.at(make_alias("t")).table_columns.columns;
        columns["x"] = {kernel::column_type::double_, 0, std::nullopt};
        columns["i"] = {kernel::column_type::int64, 1, std::nullopt};
        columns["s"] = {kernel::column_type::string, 2, std::nullopt};
        columns["b"] = {kernel::column_type::blob, 3, std::nullopt};
        columns["w"] = {kernel::column_type::timestamp, 4, std::nullopt};
        columns["y"] = {kernel::column_type::symbol, 5, std::string{"sym"}};
        for (const item & i : c.items) {
            client_function f{
                expression{i.qualified ? identifier{"t", i.name} : identifier{i.name}}, {}, i.name};
            f.column_index = i.position;
            f.hidden = i.hidden;
            prepared.client_functions.push_back(std::move(f));
            prepared.names.push_back(i.name);
        }
        order = c.order;
        results.statement_kind = statement_kind::select;
        results.tables = &tables;
        results.client_functions = &prepared.client_functions;
        results.column_names = &prepared.names;
        results.order_by = &order;
        results.row_offset = c.offset;
        results.row_limit = c.limit;
        results.scanned_point_count = 77;
        results.errors.append_error("a note");
        if (c.many_rows)
            for (int k = 0; k < 5000; ++k)
                texts.push_back("text " + std::to_string(k % 3000));
        fill_chunks();
        if (c.many_rows) fill_many_chunks();
        if (c.one_row_chunks) fill_one_row_chunks();
    }

    bucket & add_chunk(std::int64_t base, std::vector<std::int64_t> offsets)
    {
        bucket chunk;
        chunk.base_time = base;
        chunk.offsets.assign(offsets.begin(), offsets.end());
        auto & buckets = results.raw_results[make_alias("t")].buckets;
        return const_cast<bucket &>(*buckets.insert(std::move(chunk)));
    }

    protocol::ts::evaluate_select_result & raw() { return results.raw_results[make_alias("t")]; }

    std::string_view text(std::size_t k) const { return texts[k % texts.size()]; }

    // Copied into the raw rows' arena.
    wire_vector<slice> slices(std::size_t first, std::size_t count)
    {
        wire_vector<slice> out;
        for (std::size_t k = 0; k < count; ++k)
            out.push_back(raw().arena.clone(slice{text(first + k)}));
        return out;
    }

    // Viewed in one received buffer, the texts one after the other, that the
    // raw rows hold.
    wire_vector<slice> received_slices(std::size_t first, std::size_t count)
    {
        std::string bytes;
        for (std::size_t k = 0; k < count; ++k)
            bytes += text(first + k);
        const shared_buffer received = make_shared_buffer(slice{std::string_view{bytes}});
        raw().held_replies.push_back(received);
        wire_vector<slice> out;
        const std::uint8_t * at = received->data();
        for (std::size_t k = 0; k < count; ++k) {
            const std::size_t size = text(first + k).size();
            out.push_back(size == 0 ? slice{} : slice{at, size});
            at += size;
        }
        return out;
    }

    void fill_chunks()
    {
        bucket & full = add_chunk(5000, {0, 1'500'000'000, 1'500'000'001, 2'000'000'000});
        full.values[0] = wire_vector<double>{1.5, nan, -0.0, 4};
        full.values[1] = wire_vector<std::int64_t>{3, null_int, -7, 3};
        full.values[2] = slices(0, 4);
        full.values[3] = slices(1, 4);
        full.values[4] = wire_vector<yvo::timespec>{{1, 1}, yvo::timespec::null(), {-5, 3}, {1, 1}};
        full.values[5] = slices(2, 4);
        // Before 1970, and sharing its base time with a later arrival.
        bucket & early = add_chunk(-1500, {0, 999'999, 700'000'000});
        early.values[0] = wire_vector<double>{9, 8, 7};
        early.values[2] = slices(3, 3);
        early.values[4] = wire_vector<yvo::timespec>{{0, 0}, {2, 5}, {3, 0}};
        bucket & same_base = add_chunk(-1500, {1});
        same_base.values[1] = wire_vector<std::int64_t>{42};
        same_base.values[3] = slices(4, 1);
        // Nothing for any column, data of another kind, fewer values than rows.
        add_chunk(9000, {0, 1});
        bucket & wrong = add_chunk(10000, {0});
        wrong.values[0] = wire_vector<std::int64_t>{7};
        wrong.values[1] = wire_vector<double>{7};
        wrong.values[2] = wire_vector<std::int64_t>{7};
        wrong.values[4] = wire_vector<double>{7};
        bucket & shorter = add_chunk(11000, {0, 5, 9});
        shorter.values[0] = wire_vector<double>{9};
        shorter.values[2] = slices(0, 2);
        shorter.values[5] = slices(5, 3);
    }

    // Three chunks of 70 000 rows: every column, then no strings, then
    // strings and blobs but no doubles.
    void fill_many_chunks()
    {
        constexpr std::size_t rows = 70'000;
        std::vector<std::int64_t> offsets(rows);
        for (std::size_t r = 0; r < rows; ++r)
            offsets[r] = static_cast<std::int64_t>(r) * 1'000;
        wire_vector<double> xs(rows);
        for (std::size_t r = 0; r < rows; ++r)
            xs[r] = r % 7 == 0 ? nan : static_cast<double>(r);
        bucket & every = add_chunk(20'000, offsets);
        every.values[0] = xs;
        every.values[2] = received_slices(0, rows);
        every.values[3] = slices(11, rows);
        bucket & no_strings = add_chunk(20'000 + 70'000, offsets);
        no_strings.values[0] = xs;
        bucket & no_doubles = add_chunk(20'000 + 140'000, offsets);
        no_doubles.values[2] = slices(rows, rows);
        no_doubles.values[3] = received_slices(7, rows);
    }

    // 70 000 chunks of one row each, an hour apart: in turn with every
    // column, without strings, without doubles and without any column.
    void fill_one_row_chunks()
    {
        constexpr std::int64_t chunks = 70'000;
        for (std::int64_t k = 0; k < chunks; ++k) {
            bucket & one = add_chunk(1'000'000 + k * 3'600, {k % 5});
            if (k % 4 < 2) one.values[0] = wire_vector<double>{k % 7 == 0 ? nan : static_cast<double>(k)};
            if (k % 4 == 0) {
                one.values[2] = received_slices(static_cast<std::size_t>(k), 1);
                one.values[3] = slices(static_cast<std::size_t>(k) + 3, 1);
            } else if (k % 4 == 2) {
                one.values[2] = slices(static_cast<std::size_t>(k), 1);
            }
        }
    }
};

// Each row as text: every cell's kind and its value, bytes for blob and
// string cells (read through the cell's own pointer).
std::vector<std::string> described_rows(const row_results & rows)
{
    std::vector<std::string> out;
    const std::size_t w = rows.column_names.size();
    for (const yvo_point_result_t * row : rows.rows) {
        std::string text;
        for (std::size_t c = 0; c < w; ++c) {
            const yvo_point_result_t & cell = row[c];
            text += std::to_string(cell.type) + ":";
            if (cell.type == yvo_query_result_blob || cell.type == yvo_query_result_string)
                text.append(reinterpret_cast<const char *>(cell.payload[0]), cell.payload[1]);
            else
                text += std::to_string(cell.payload[0]) + "," + std::to_string(cell.payload[1]);
            text += " | ";
        }
        out.push_back(std::move(text));
    }
    return out;
}

struct published
{
    std::vector<std::string> names;
    std::vector<std::string> rows;
    std::size_t stored = 0;
    std::string message;
    std::uint64_t scanned = 0;
};

// The rows are described once the statement (and its raw rows) is gone, so
// that a cell pointing at bytes the result does not keep is caught.
template <typename Build> published publish(const statement_case & c, Build build)
{
    auto statement = std::make_unique<raw_statement>(c);
    const row_results rows = build(*statement);
    statement.reset();
    return {{rows.column_names.begin(), rows.column_names.end()},
            described_rows(rows),
            rows.blobs.size(),
            rows.message,
            rows.scanned_point_count};
}

published through_finalization(const statement_case & c)
{
    return publish(c, [](raw_statement & s) {
        const client::transaction_token token;
        auto columns = finalize_results(s.results, idle_handle(), token);
        EXPECT_TRUE(columns.has_value());
        return make_row_results(s.prepared, s.results, *columns);
    });
}

published in_one_pass(const statement_case & c)
{
    return publish(c, [](raw_statement & s) {
        EXPECT_TRUE(publishes_raw_rows(s.results, idle_handle()));
        return make_raw_row_results(s.prepared, s.results);
    });
}

void expect_the_rows_of_the_general_road(const statement_case & c)
{
    const published general = through_finalization(c);
    const published direct = in_one_pass(c);
    EXPECT_EQ(direct.names, general.names) << c.what;
    // The first row that differs, not every row of a large case.
    ASSERT_EQ(direct.rows.size(), general.rows.size()) << c.what;
    const auto [mine, theirs] = std::ranges::mismatch(direct.rows, general.rows);
    if (mine != direct.rows.end())
        ADD_FAILURE() << c.what << ": row " << (mine - direct.rows.begin()) << " is " << *mine
                      << " instead of " << *theirs;
    EXPECT_EQ(direct.message, general.message) << c.what;
    EXPECT_EQ(direct.scanned, general.scanned) << c.what;
}

TEST(raw_row_publication, gives_the_rows_of_the_general_road)
{
    const std::string time = reserved::identifier::timestamp.name;
    const statement_case cases[] = {
        {"every kind", {{time, 0}, {"x", 1}, {"i", 2}, {"s", 3}, {"b", 4}, {"w", 5}, {"y", 6}}, {}},
        {"one column", {{"s", 0}}, {}},
        {"a column twice, out of position order", {{"x", 1}, {"i", 0}, {"x", 2}}, {}},
        {"unqualified columns of the only table", {{time, 0, false, false}, {"s", 1, false, false}}, {}},
        {"a hidden item between visible ones", {{"x", 0}, {"i", 1, true}, {"s", 2}}, {}},
        {"only hidden items", {{"x", 0, true}}, {}},
        {"a position no item takes", {{"x", 0}, {"s", 2}}, {}},
        {"an item without a position", {{"x", 0}, {"s", std::nullopt}}, {}},
        {"ordered, offset and limited", {{"s", 0}, {"x", 1}, {"i", 2}}, {{0, true}, {2, false}}, 2, 5},
        {"an offset past the rows", {{"i", 0}}, {}, 100, 0},
    };
    for (const auto & c : cases)
        expect_the_rows_of_the_general_road(c);
}

TEST(raw_row_publication, gives_the_rows_of_the_general_road_for_rows_written_side_by_side)
{
    const std::string time = reserved::identifier::timestamp.name;
    const statement_case cases[] = {
        {"every kind", {{time, 0}, {"x", 1}, {"s", 2}, {"i", 3}, {"b", 4}}, {}, 0, 0, true},
        {"strings only, twice", {{"b", 0}, {"s", 1}, {"b", 2}}, {}, 0, 0, true},
        {"no strings", {{time, 0}, {"x", 1}}, {}, 0, 0, true},
        {"ordered by a string, offset and limited", {{"s", 0}, {"x", 1}}, {{0, false}}, 1'000, 50'000, true},
        {"one-row chunks after large ones", {{time, 0}, {"x", 1}, {"s", 2}, {"b", 3}}, {}, 0, 0, true, true},
        {"one-row chunks only, offset and limited",
         {{"s", 0}, {time, 1}, {"x", 2}},
         {},
         69'000,
         500,
         false,
         true},
    };
    for (const auto & c : cases)
        expect_the_rows_of_the_general_road(c);

    // Rows too wide for all of them to go into one block of cells.
    statement_case wide{"rows over several blocks", {}, {}, 0, 0, true};
    const std::string names[] = {time, "x", "i", "x", "s"};
    for (std::uint64_t c = 0; c < 12; ++c)
        wide.items.push_back({names[c % 5], c});
    expect_the_rows_of_the_general_road(wide);
    raw_statement s{wide};
    EXPECT_GT(make_raw_row_results(s.prepared, s.results).chunks.size(), 1u);
}

TEST(raw_row_publication, views_the_strings_where_the_raw_rows_keep_them_and_keeps_the_null_rules)
{
    const statement_case c{"strings", {{"s", 0}, {"x", 1}}, {}};
    const published direct = in_one_pass(c);
    ASSERT_EQ(direct.rows.size(), 14u);
    // Nothing copied: "a", "bc" and "zz" are read where the raw rows hold
    // them, after those went (publish), and the empty string is NULL.
    EXPECT_EQ(direct.stored, 0u);
    const std::string null_cell = std::to_string(yvo_query_result_none) + ":0,0 | ";
    // The first row is the chunk before 1970: "a", then 9.
    EXPECT_EQ(direct.rows.front().substr(0, 4), std::to_string(yvo_query_result_string) + ":a ");
    // The chunk without any column: NULL cells only.
    EXPECT_EQ(direct.rows[9], null_cell + null_cell);
}

// The rows keep every buffer their strings lie in (the raw rows' arena and
// received replies) past the raw rows, and free them with themselves. A copy
// of the rows and a cut of them store their own bytes: each still reads
// every string once the other rows, and the raw rows and replies they were
// written from, are gone. The large case puts strings at the ends of pieces,
// chunks and blocks, from an arena and from received replies.
TEST(raw_row_publication, a_copy_and_a_cut_read_their_strings_once_the_rows_they_came_from_are_gone)
{
    const std::string time = reserved::identifier::timestamp.name;
    statement_case wide{"strings over several blocks", {}, {}, 0, 0, true};
    const std::string names[] = {"s", time, "b", "x", "s"};
    for (std::uint64_t c = 0; c < 12; ++c)
        wide.items.push_back({names[c % 5], c});
    const published expected = through_finalization(wide);

    auto statement = std::make_unique<raw_statement>(wide);
    std::vector<std::weak_ptr<const buffer>> buffers;
    for (const shared_buffer & reply : statement->raw().held_replies)
        buffers.emplace_back(reply);
    ASSERT_EQ(buffers.size(), 2u);
    ASSERT_NE(statement->raw().arena.blocks(), nullptr);
    for (const auto & block : *statement->raw().arena.blocks())
        buffers.emplace_back(block);
    auto rows = std::make_unique<row_results>(make_raw_row_results(statement->prepared, statement->results));
    statement.reset();
    EXPECT_GT(rows->chunks.size(), 1u);
    EXPECT_TRUE(std::ranges::none_of(buffers, &std::weak_ptr<const buffer>::expired));
    EXPECT_EQ(rows->blobs.size(), 0u);
    const row_results copy = rows->clone();
    row_results cut = rows->clone();
    rows.reset();
    EXPECT_TRUE(std::ranges::all_of(buffers, &std::weak_ptr<const buffer>::expired));
    EXPECT_EQ(described_rows(copy), expected.rows);
    // The general road keeps each distinct string once; so does a copy.
    EXPECT_EQ(copy.blobs.size(), expected.stored);

    cut.limit(69'990, 20);
    const row_results copy_of_the_cut = cut.clone();
    const std::vector<std::string> cut_rows = described_rows(cut);
    ASSERT_EQ(cut_rows.size(), 20u);
    EXPECT_TRUE(std::ranges::equal(cut_rows, std::span{expected.rows}.subspan(69'990, 20)));
    EXPECT_EQ(described_rows(copy_of_the_cut), cut_rows);
}

TEST(raw_row_publication, is_taken_only_when_finalization_would_only_read_raw_columns)
{
    const statement_case plain{"plain", {{"x", 0}, {"s", 1}}, {}};
    {
        raw_statement s{plain};
        EXPECT_TRUE(publishes_raw_rows(s.results, idle_handle()));
    }
    const auto refuses = [&](const char * what, auto change) {
        raw_statement s{plain};
        change(s);
        EXPECT_FALSE(publishes_raw_rows(s.results, idle_handle())) << what;
    };
    refuses("a computed item", [](raw_statement & s) {
        s.prepared.client_functions.front().expression = expression{std::int64_t{1}};
    });
    refuses("a JSON path", [](raw_statement & s) {
        identifier with_path{"t", "s"};
        with_path.json_path.push_back(std::string{"k"});
        s.prepared.client_functions.back().expression = expression{with_path};
    });
    refuses("the row identifier", [](raw_statement & s) {
        s.prepared.client_functions.back().expression =
            expression{identifier{"t", reserved::identifier::rowid.name}};
    });
    refuses("the table name", [](raw_statement & s) {
        s.prepared.client_functions.back().expression =
            expression{identifier{"t", reserved::identifier::table.name}};
    });
    refuses("a column the table lacks", [](raw_statement & s) {
        s.prepared.client_functions.back().expression = expression{identifier{"t", "nope"}};
    });
    refuses("another table's column", [](raw_statement & s) {
        s.prepared.client_functions.back().expression = expression{identifier{"u", "x"}};
    });
    refuses("aggregates", [](raw_statement & s) { s.results.aggregated = true; });
    refuses("time buckets", [](raw_statement & s) { s.results.group_by.duration.seconds = 1; });
    refuses("HAVING", [](raw_statement & s) { s.results.having_evaluation = evaluation_type::evaluate; });
    refuses("PIVOT", [](raw_statement & s) { s.results.pivot = named_expression{}; });
    refuses("WHERE folded to false",
            [](raw_statement & s) { s.results.where_evaluation = evaluation_type::always_false; });
    refuses("HAVING folded to false",
            [](raw_statement & s) { s.results.having_evaluation = evaluation_type::always_false; });
    refuses("columns built already", [](raw_statement & s) {
        s.results.native_columns.emplace(native_function{aggregation_type::none, identifier{"t", "x"}},
                                         std::make_shared<timestamped_column>(yvo_query_result_double));
    });
    refuses("no raw rows for the table", [](raw_statement & s) { s.results.raw_results.clear(); });
    refuses("two tables", [](raw_statement & s) {
        merge_table(s.tables, make_alias("u"), table_origin::from, make_alias("u"));
    });
    refuses("another statement",
            [](raw_statement & s) { s.results.statement_kind = statement_kind::show_tables; });
}

TEST(raw_row_publication, is_not_taken_when_timestamps_move_into_another_zone)
{
    client::node_client_base handle{10'000, 0, std::uint64_t{1} << 28, std::uint64_t{1} << 28, 0, 360'000};
    ASSERT_EQ(handle.set_timezone("Etc/GMT-2"), yvo_e_ok);
    const std::string time = reserved::identifier::timestamp.name;
    raw_statement times{{"times", {{time, 0}, {"x", 1}}, {}}};
    EXPECT_FALSE(publishes_raw_rows(times.results, handle));
    raw_statement stamps{{"a timestamp column", {{"w", 0}}, {}}};
    EXPECT_FALSE(publishes_raw_rows(stamps.results, handle));
    raw_statement values{{"no timestamps", {{"x", 0}, {"s", 1}}, {}}};
    EXPECT_TRUE(publishes_raw_rows(values.results, handle));
    ASSERT_EQ(handle.set_timezone("Etc/UTC"), yvo_e_ok);
    EXPECT_TRUE(publishes_raw_rows(times.results, handle));
}

} // namespace YVO_FILE_ID
