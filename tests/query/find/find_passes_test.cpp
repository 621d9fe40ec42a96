// The FIND passes of a statement's preparation against the test cluster:
// FIND table sources, AS_TABLES sources read into a table, and FINDs inside
// conditions replaced by the values of what they found.

#include "query/find/find_as_tables.hpp"
#include "query/find/find_from.hpp"
#include "query/find/find_where_conditions.hpp"
#include "query/find/populate_find.hpp"

#include "client/entries/blobs.hpp"
#include "client/entries/integers.hpp"
#include "client/entries/strings.hpp"
#include "client/entries/timestamps_doubles.hpp"
#include "client/support/log_capture.hpp"
#include "client/tags/tag_writes.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query/prepare/retrieve_as_table.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/prepared_select.hpp"
#include "query/support/search_results.hpp"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using test_support::text_of;
using test_support::texts_of;

kernel::search_result found(const std::string & name, kernel::entry_type type)
{
    return {yvo::buffer{slice{reinterpret_cast<const std::uint8_t *>(name.c_str()), name.size() + 1}}, type};
}

// Search results of the names and types given, in that order.
std::vector<kernel::search_result>
found_list(std::initializer_list<std::pair<std::string, kernel::entry_type>> entries)
{
    std::vector<kernel::search_result> out;
    for (const auto & [name, type] : entries)
        out.push_back(found(name, type));
    return out;
}

find_request prefix_request(const std::string & prefix)
{
    find_request request;
    request.criteria.push_back(find_request::prefix{prefix});
    return request;
}

struct find_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};

    explicit find_cluster(std::size_t count = 3) : nodes{{.nodes = count}} {}

    alias<const char *> name(const std::string & text) { return {compute_alias_id(text), text.c_str()}; }

    void blob(const std::string & entry, const std::string & content = "x")
    {
        ASSERT_EQ(
            client::blob_put(*handle, name(entry), {content.data(), content.size()}, yvo::timespec{}).code,
            yvo_e_ok)
            << entry;
    }
    void integer(const std::string & entry, std::int64_t value)
    {
        ASSERT_EQ(client::int64_put(*handle, name(entry), value, yvo::timespec{}).code, yvo_e_ok) << entry;
    }
    void floating(const std::string & entry, double value)
    {
        ASSERT_EQ(client::double_put(*handle, name(entry), value, yvo::timespec{}).code, yvo_e_ok) << entry;
    }
    void text(const std::string & entry, const std::string & value)
    {
        ASSERT_EQ(
            client::string_put(*handle, name(entry), {value.data(), value.size()}, yvo::timespec{}).code,
            yvo_e_ok)
            << entry;
    }
    void time(const std::string & entry, yvo::timespec value)
    {
        ASSERT_EQ(client::timestamp_put(*handle, name(entry), value, yvo::timespec{}).code, yvo_e_ok)
            << entry;
    }
    // An entry of any type, written straight into its owner's store.
    void stored(const std::string & entry, std::uint8_t type)
    {
        std::size_t owner = 0;
        nodes.change_stores(
            [&](test_node::stores & data) { owner = data.shared_ring.owner_of(compute_alias_id(entry)); });
        nodes.entries(owner).with_contents([&](auto & store) { store.entries[entry].type = type; });
    }
    void tag(const std::string & entry, const std::string & tag)
    {
        ASSERT_EQ(client::attach_tag(*handle, make_alias(entry), make_alias(tag)).code, yvo_e_ok)
            << entry << " " << tag;
    }

    // A SELECT prepared into `prepared`; its code.
    yvo_error_t prepare_select(std::string_view text, prerequest & prepared)
    {
        return prepare_prerequest(*handle, test_support::parse_select(text), prepared);
    }

    // A fresh prerequest with its transaction, ready for a pass.
    void begin(prerequest & prepared)
    {
        ASSERT_EQ((init_transaction{*handle, prepared}.execute()), yvo_e_ok);
    }
};

// The cells of a column as texts, NULL cells as "<null>".
std::vector<std::string> cells(const temporary_table & table, const std::string & column)
{
    std::vector<std::string> out;
    const auto found_column = table.columns.find(column);
    if (found_column == table.columns.end()) return {"<no column>"};
    std::visit(
        [&]<typename Values>(const Values & values) {
            for (const auto & value : values) {
                using value_type = typename Values::value_type;
                if constexpr (std::is_same_v<value_type, std::int64_t>)
                    out.push_back(value == std::numeric_limits<std::int64_t>::min() ? "<null>"
                                                                                    : std::to_string(value));
                else if constexpr (std::is_same_v<value_type, double>)
                    out.push_back(std::isnan(value) ? "<null>" : fmt::format("{}", value));
                else if constexpr (std::is_same_v<value_type, yvo::timespec>)
                    out.push_back(value.is_null() ? "<null>"
                                                  : fmt::format("{}.{}", value.tv_sec, value.tv_nsec));
                else if constexpr (std::is_same_v<value_type, slice>)
                    out.push_back(
                        value.data() == nullptr
                            ? "<null>"
                            : std::string{reinterpret_cast<const char *>(value.data()), value.size()});
                else
                    out.push_back(value);
            }
        },
        found_column->second);
    return out;
}

using texts = std::vector<std::string>;

// The code of a failed outcome; yvo_e_ok for a value.
template <typename T> yvo_error_t code_of(const tl::expected<T, yvo_error_t> & outcome)
{
    return outcome ? yvo_e_ok : outcome.error();
}

TEST(find_from, select_sources_are_run_in_list_order_and_merged)
{
    find_cluster cluster;
    cluster.blob("e1");
    cluster.blob("e2");
    for (const char * tag : {"a", "b", "c"})
        cluster.tag("e1", tag);
    cluster.tag("e2", "a");
    const struct
    {
        const char * statement;
        texts entries;
    } cases[] = {
        {"SELECT * FROM FIND(TAG='a' AND TAG='b')", {"e1"}},
        {"SELECT * FROM FIND(TAG='a' AND NOT TAG='c')", {"e2"}},
        // Both runs stay, merged in name order.
        {"SELECT * FROM FIND(TAG='a'), FIND(TAG='a')", {"e1", "e1", "e2", "e2"}},
        {"SELECT * FROM FIND(TAG='none')", {}},
    };
    for (const auto & c : cases) {
        prerequest prepared;
        const yvo_error_t code = cluster.prepare_select(c.statement, prepared);
        EXPECT_EQ(texts_of(prepared.found_entries.tables), c.entries) << c.statement;
        EXPECT_TRUE(prepared.found_entries.joined_tables.empty()) << c.statement;
        // The blobs found are no tables.
        EXPECT_EQ(code, yvo_e_alias_not_found) << c.statement;
        EXPECT_EQ(prepared.errors.messages, texts{"Could not find any table."}) << c.statement;
    }
}

TEST(find_from, joined_sources_go_to_the_joined_tables)
{
    find_cluster cluster;
    cluster.blob("e1");
    cluster.blob("e2");
    cluster.tag("e1", "a");
    cluster.tag("e1", "b");
    cluster.tag("e2", "a");
    // The grammar joins named tables only: the lists are given as such.
    const auto run = [&](std::string_view from, std::string_view join, prerequest & prepared) {
        const auto main_list =
            test_support::parse_select(fmt::format("SELECT * FROM {}", from)).from.left_tables;
        const auto joined_list =
            test_support::parse_select(fmt::format("SELECT * FROM {}", join)).from.left_tables;
        cluster.begin(prepared);
        return find_from{*cluster.handle, main_list, joined_list, prepared}.execute();
    };
    prerequest joined;
    ASSERT_EQ(run("FIND(TAG='b')", "FIND(TAG='a')", joined), yvo_e_ok);
    EXPECT_EQ(texts_of(joined.found_entries.tables), texts{"e1"});
    EXPECT_EQ(texts_of(joined.found_entries.joined_tables), (texts{"e1", "e2"}));

    // A refused joined source ends the pass; the main list's entries stay.
    prerequest refused;
    EXPECT_EQ(run("FIND(TAG='b')", "FIND(NOT TAG='a')", refused), yvo_e_invalid_query);
    EXPECT_EQ(texts_of(refused.found_entries.tables), texts{"e1"});
    EXPECT_TRUE(refused.found_entries.joined_tables.empty());
}

TEST(find_from, refused_requests_end_the_preparation_with_their_code)
{
    find_cluster cluster;
    const struct
    {
        const char * statement;
        yvo_error_t code;
        const char * message;
    } cases[] = {
        {"SELECT * FROM FIND(PREFIX='a' AND PREFIX='b')", 0xF3000011u,
         "FIND request does not support multiple prefixes or suffixes."},
        {"SELECT * FROM FIND(NOT TAG='b' AND TYPE=TS)", 0xC2000042u,
         "FIND requests must contain at least one of: literal tag, prefix, suffix."},
        {"SHOW TABLE FIND(NOT TAG='b')", 0xC2000042u,
         "FIND requests must contain at least one of: literal tag, prefix, suffix."},
        {"DROP TABLE FIND(TAG='a'||$table)", 0xC2000042u, "FIND request with unexpected $table qualifier"},
    };
    for (const auto & c : cases) {
        ast::parsed_statement statement;
        std::string message;
        ASSERT_FALSE(parse_query(slice{std::string_view{c.statement}}, statement, message)) << message;
        prerequest prepared;
        const yvo_error_t code = std::visit(
            [&](const auto & s) -> yvo_error_t {
                if constexpr (requires { prepare_prerequest(*cluster.handle, s, prepared); })
                    return prepare_prerequest(*cluster.handle, s, prepared);
                else
                    return 0xFFFFFFFFu;
            },
            statement);
        EXPECT_EQ(code, c.code) << c.statement;
        EXPECT_THAT(prepared.errors.messages, testing::Contains(c.message)) << c.statement;
        EXPECT_TRUE(prepared.tables.empty()) << c.statement;
    }
}

TEST(find_from, the_maximum_cardinality_refuses_a_select_on_one_and_three_nodes)
{
    for (const std::size_t count : {1u, 3u}) {
        find_cluster cluster{count};
        ASSERT_EQ(cluster.handle->set_max_cardinality(100), yvo_e_ok);
        for (int i = 0; i < 101; ++i)
            cluster.blob(fmt::format("p/{:03}", i));
        prerequest prepared;
        EXPECT_EQ(cluster.prepare_select("SELECT * FROM FIND(PREFIX='p')", prepared), 0xB2000040u) << count;
        EXPECT_THAT(prepared.errors.messages,
                    testing::Contains(
                        "FIND request needs to query at least 101 aliases, but the client has a maximum "
                        "cardinality of 100."));
        EXPECT_TRUE(prepared.found_entries.tables.empty());
    }
}

TEST(find_as_tables, each_request_keeps_its_first_results)
{
    find_cluster cluster;
    cluster.integer("p/a/x", 1);
    cluster.integer("q/b/y", 2);
    prerequest prepared;
    cluster.begin(prepared);
    const auto statement = test_support::parse_select(
        "SELECT * FROM AS_TABLES(FIND(PREFIX='p/')), AS_TABLES(FIND(PREFIX='q/')), "
        "AS_TABLES(FIND(PREFIX='p/'))");
    ASSERT_EQ(
        (find_as_tables{*cluster.handle, statement.from.left_tables, statement.from.right_tables, prepared}
             .execute()),
        yvo_e_ok);
    const auto & sources = prepared.found_entries.as_tables;
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(to_string(sources[0].first), "FIND(PREFIX='p/')");
    EXPECT_EQ(texts_of(sources[0].second), texts{"p/a/x"});
    EXPECT_EQ(to_string(sources[1].first), "FIND(PREFIX='q/')");
    EXPECT_EQ(texts_of(sources[1].second), texts{"q/b/y"});
    EXPECT_TRUE(prepared.found_entries.joined_as_tables.empty());
    EXPECT_TRUE(prepared.found_entries.tables.empty());
}

TEST(as_tables, a_select_reads_its_entries_as_rows)
{
    find_cluster cluster;
    cluster.integer("p/a/x", 1);
    cluster.integer("p/a/y", 2);
    cluster.integer("p/b/x", 3);
    prerequest prepared;
    const yvo_error_t code = cluster.prepare_select("SELECT * FROM AS_TABLES(FIND(PREFIX='p/'))", prepared);
    EXPECT_FALSE(client::is_failure(code)) << prepared.errors.concat_errors();
    const auto & table = prepared.as_tables_data;
    EXPECT_EQ(cells(table, "$key"), (texts{"a", "b"}));
    EXPECT_EQ(cells(table, "x"), (texts{"1", "3"}));
    EXPECT_EQ(cells(table, "y"), (texts{"2", "<null>"}));
    // The pseudo-table's columns, indexed in name order.
    const auto & columns = prepared.tables.at(reserved::table::as_tables).table_columns.columns;
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(columns.at("$key").index, 0u);
    EXPECT_EQ(columns.at("$key").type, kernel::column_type::string);
    EXPECT_EQ(columns.at("x").index, 1u);
    EXPECT_EQ(columns.at("x").type, kernel::column_type::int64);
    EXPECT_EQ(columns.at("y").index, 2u);
}

TEST(as_tables, an_hset_among_the_entries_fails_the_select)
{
    find_cluster cluster;
    cluster.integer("p/a", 1);
    cluster.stored("p/h", 2);
    prerequest prepared;
    EXPECT_EQ(cluster.prepare_select("SELECT * FROM AS_TABLES(FIND(PREFIX='p/'))", prepared), 0xB1000022u);
    EXPECT_THAT(prepared.errors.messages, testing::Contains("entry 'p/h' is of unsupported type 'hset'"));
}

// The retrieval over sources given by hand, after a transaction.
struct as_table_run
{
    find_cluster cluster;
    prerequest prepared;

    as_table_run() { cluster.begin(prepared); }

    void source(const std::string & prefix, std::vector<kernel::search_result> entries)
    {
        prepared.found_entries.as_tables.emplace_back(prefix_request(prefix), std::move(entries));
    }

    tl::expected<temporary_table, yvo_error_t> run() { return retrieve_as_table(prepared, *cluster.handle); }
};

TEST(as_tables, layouts_of_names_and_types)
{
    using kernel::entry_type;
    {
        as_table_run r;
        const auto table = r.run();
        ASSERT_TRUE(table);
        EXPECT_EQ(table->columns.size(), 1u);
        EXPECT_EQ(cells(*table, "$key"), texts{});
    }
    {
        // No '/' after the prefix: one row under the empty key.
        as_table_run r;
        r.cluster.floating("p/x", 1.5);
        r.cluster.text("p/y", "hi");
        r.source("p/", found_list({{"p/x", entry_type::double_}, {"p/y", entry_type::string}}));
        const auto table = r.run();
        ASSERT_TRUE(table);
        EXPECT_EQ(cells(*table, "$key"), texts{""});
        EXPECT_EQ(cells(*table, "x"), texts{"1.5"});
        EXPECT_EQ(cells(*table, "y"), texts{"hi"});
    }
    {
        // The last '/' splits: the key keeps the others.
        as_table_run r;
        r.cluster.time("p/a/b/c", yvo::timespec{5, 6});
        r.source("p/", found_list({{"p/a/b/c", entry_type::timestamp}}));
        const auto table = r.run();
        ASSERT_TRUE(table);
        EXPECT_EQ(cells(*table, "$key"), texts{"a/b"});
        EXPECT_EQ(cells(*table, "c"), texts{"5.6"});
    }
    {
        // Time series are left out without a request.
        as_table_run r;
        const std::size_t before = r.cluster.nodes.requests().size();
        r.source("p/", found_list({{"p/t1", entry_type::ts}, {"p/t2", entry_type::ts}}));
        const auto table = r.run();
        ASSERT_TRUE(table);
        EXPECT_EQ(cells(*table, "$key"), texts{});
        EXPECT_EQ(r.cluster.nodes.requests().size(), before);
    }
}

TEST(as_tables, integer_entries_laid_out_by_name)
{
    const struct
    {
        const char * what;
        std::vector<std::pair<std::string, std::int64_t>> entries;
        std::vector<std::pair<std::string, texts>> columns;
    } cases[] = {
        {"one row per key, in name order",
         {{"p/a/x", 1}, {"p/a/y", 2}, {"p/b/x", 3}},
         {{"$key", {"a", "b"}}, {"x", {"1", "3"}}, {"y", {"2", "<null>"}}}},
        {"an entry without a key does not close the row it opened",
         {{"p/a", 1}, {"p/a/y", 2}},
         {{"$key", {""}}, {"a", {"1"}}, {"y", {"2"}}}},
        {"a column that has its value opens the next row",
         {{"p/a", 1}, {"p/b/a", 2}},
         {{"$key", {"", "b"}}, {"a", {"1", "2"}}}},
        {"an entry named $key takes the keys' place", {{"p/a/$key", 7}}, {{"$key", {"7"}}}},
    };
    for (const auto & c : cases) {
        as_table_run r;
        std::vector<kernel::search_result> entries;
        for (const auto & [name, value] : c.entries) {
            r.cluster.integer(name, value);
            entries.push_back(found(name, kernel::entry_type::integer));
        }
        r.source("p/", std::move(entries));
        const auto table = r.run();
        ASSERT_TRUE(table) << c.what;
        EXPECT_EQ(table->columns.size(), c.columns.size()) << c.what;
        for (const auto & [column, values] : c.columns)
            EXPECT_EQ(cells(*table, column), values) << c.what;
    }
}

TEST(as_tables, refusals_and_failed_reads)
{
    using kernel::entry_type;
    {
        as_table_run r;
        r.cluster.integer("p/a/x", 1);
        r.cluster.floating("p/b/x", 2.5);
        r.source("p/", found_list({{"p/a/x", entry_type::integer}, {"p/b/x", entry_type::double_}}));
        const auto table = r.run();
        EXPECT_EQ(code_of(table), yvo_e_incompatible_type);
        EXPECT_EQ(
            r.prepared.errors.messages,
            texts{"entry 'p/b/x' of type 'double' is incompatible with previous elements of column 'x' (of "
                  "type 'integer')"});
    }
    {
        as_table_run r;
        const std::size_t before = r.cluster.nodes.requests().size();
        r.source("p/", found_list({{"p/a", entry_type::integer}, {"p/t", entry_type::tag}}));
        EXPECT_EQ(code_of(r.run()), yvo_e_incompatible_type);
        EXPECT_EQ(r.prepared.errors.messages, texts{"entry 'p/t' is of unsupported type 'tag'"});
        r.prepared.errors.messages.clear();
        r.prepared.found_entries.as_tables.clear();
        r.source("p/", found_list({{"p/u", entry_type::undefined}}));
        EXPECT_EQ(code_of(r.run()), yvo_e_internal_local);
        EXPECT_TRUE(r.prepared.errors.messages.empty());
        EXPECT_EQ(r.cluster.nodes.requests().size(), before) << "refused before anything is sent";
    }
    {
        // An entry gone since it was found reads NULL in its column's kind.
        as_table_run r;
        r.cluster.integer("p/a/x", 1);
        r.cluster.text("p/a/s", "kept");
        r.source("p/", found_list({{"p/a/s", entry_type::string},
                                   {"p/a/x", entry_type::integer},
                                   {"p/b/s", entry_type::string},
                                   {"p/b/x", entry_type::integer}}));
        const auto table = r.run();
        ASSERT_TRUE(table) << r.prepared.errors.concat_errors();
        EXPECT_EQ(cells(*table, "$key"), (texts{"a", "b"}));
        EXPECT_EQ(cells(*table, "x"), (texts{"1", "<null>"}));
        EXPECT_EQ(cells(*table, "s"), (texts{"kept", ""}));
    }
    {
        // Any other failed read fails with its code instead of reading zero.
        as_table_run r;
        r.cluster.blob("p/a/x", "not a number");
        r.source("p/", found_list({{"p/a/x", entry_type::integer}}));
        const auto table = r.run();
        ASSERT_FALSE(table);
        EXPECT_TRUE(client::is_failure(table.error()));
        EXPECT_NE(table.error(), yvo_e_alias_not_found);
    }
}

TEST(as_tables, several_sources_pad_every_column_to_the_longest)
{
    using kernel::entry_type;
    as_table_run r;
    r.cluster.integer("p/a/x", 1);
    r.cluster.integer("p/b/x", 3);
    r.cluster.integer("q/c/z", 5);
    r.source("p/", found_list({{"p/a/x", entry_type::integer}, {"p/b/x", entry_type::integer}}));
    r.source("q/", found_list({{"q/c/z", entry_type::integer}}));
    const auto table = r.run();
    ASSERT_TRUE(table);
    // The second source has one row: the first source's rows stay whole.
    EXPECT_EQ(cells(*table, "x"), (texts{"1", "3"}));
    EXPECT_EQ(cells(*table, "z"), (texts{"5", "<null>"}));
    EXPECT_EQ(cells(*table, "$key").size(), 2u);
}

TEST(as_tables, blob_bytes_go_to_growing_arena_blocks)
{
    using kernel::entry_type;
    as_table_run r;
    const std::string first(1000, 'a'), second(2000, 'b'), third(5'000'000, 'c');
    r.cluster.blob("p/1/v", first);
    r.cluster.blob("p/2/v", second);
    r.cluster.blob("p/3/v", third);
    r.cluster.blob("p/4/v", "");
    r.source("p/", found_list({{"p/1/v", entry_type::blob},
                               {"p/2/v", entry_type::blob},
                               {"p/3/v", entry_type::blob},
                               {"p/4/v", entry_type::blob}}));
    const auto table = r.run();
    ASSERT_TRUE(table);
    const auto values = cells(*table, "v");
    ASSERT_EQ(values.size(), 4u);
    EXPECT_EQ(values[0], first);
    EXPECT_EQ(values[1], second);
    EXPECT_EQ(values[2], third);
    EXPECT_EQ(values[3], "<null>") << "an empty blob is the empty slice";
    const auto * blocks = table->arena.blocks();
    ASSERT_NE(blocks, nullptr);
    std::vector<std::size_t> sizes;
    for (const auto & block : *blocks)
        sizes.push_back(block->size());
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1024, 2048, 5'000'000}));
}

TEST(populate_find, values_of_one_kind_become_a_set)
{
    using kernel::entry_type;
    find_cluster cluster;
    cluster.integer("i1", 7);
    cluster.integer("i2", 5);
    cluster.integer("i3", 7);
    cluster.blob("b1");
    cluster.text("s1", "x");
    prerequest prepared;
    cluster.begin(prepared);
    const find_request request = prefix_request("i");

    const auto integers = populate_find(request,
                                        found_list({{"i1", entry_type::integer},
                                                    {"i2", entry_type::integer},
                                                    {"i3", entry_type::integer},
                                                    {"t", entry_type::tag}}),
                                        *cluster.handle, prepared);
    ASSERT_TRUE(integers);
    EXPECT_EQ(integers->print(), "{5, 7}");

    const std::size_t before = cluster.nodes.requests().size();
    const auto nothing = populate_find(request, found_list({{"t", entry_type::tag}, {"ts", entry_type::ts}}),
                                       *cluster.handle, prepared);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(*nothing, conditional_expression{condition_set<double>{ordered_set<double>{}}});
    EXPECT_EQ(cluster.nodes.requests().size(), before) << "nothing to read, nothing sent";

    const auto mixed =
        populate_find(request, found_list({{"b1", entry_type::blob}, {"s1", entry_type::string}}),
                      *cluster.handle, prepared);
    EXPECT_EQ(code_of(mixed), yvo_e_incompatible_type);
    EXPECT_EQ(prepared.errors.messages, texts{"Got incompatible types in FIND request 'FIND(PREFIX='i')'."});

    const auto missing =
        populate_find(request, found_list({{"gone", entry_type::integer}}), *cluster.handle, prepared);
    EXPECT_EQ(code_of(missing), yvo_e_alias_not_found);
}

TEST(find_where_conditions, nodes_are_collected_in_first_visit_order_once)
{
    auto statement = test_support::parse_select(
        "SELECT x FROM t WHERE x IN FIND(TAG='b') AND (y IN FIND(TAG='a') OR NOT z IN FIND(TAG='c'))");
    prerequest prepared;
    prepared.where = statement.where;
    // A copy shares the operation records, so its FIND nodes are the same.
    prepared.post_join_where = prepared.where;
    prepared.having = test_support::parse_select("SELECT x FROM t WHERE w IN FIND(TAG='d')").where;
    const auto nodes = collect_find_nodes(
        {&prepared.prewhere, &prepared.where, &prepared.post_join_where, &prepared.having});
    texts requests;
    for (const auto * node : nodes)
        requests.push_back(to_string(std::get<find_request>(node->base())));
    EXPECT_EQ(requests, (texts{"FIND(TAG='b')", "FIND(TAG='a')", "FIND(TAG='c')", "FIND(TAG='d')"}));
}

TEST(find_where_conditions, finds_are_replaced_by_the_values_found)
{
    find_cluster cluster;
    cluster.integer("e", 10);
    cluster.integer("f", 20);
    cluster.integer("g", 30);
    for (const char * entry : {"e", "f", "g"})
        cluster.tag(entry, "k");
    cluster.tag("e", "x_t1");
    cluster.tag("f", "x_t2");
    prerequest prepared;
    cluster.begin(prepared);
    for (const char * table : {"t1", "t2"})
        merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));
    prepared.where =
        test_support::parse_select(
            "SELECT a FROM t1 WHERE a IN FIND(TAG='k' AND TAG='x_'||$table) AND b IN FIND(TAG='k')")
            .where;
    const auto nodes = collect_find_nodes({&prepared.where});
    ASSERT_EQ(nodes.size(), 2u);

    ASSERT_EQ((find_where_conditions{*cluster.handle, prepared}.execute()), yvo_e_ok);
    // The qualified tag selects per table only: the whole condition holds
    // every entry the other criteria found.
    EXPECT_EQ(prepared.where.print(), "((a in {10, 20, 30}) and (b in {10, 20, 30}))");
    // The qualified FIND has per-table values, under the node's address.
    const auto & t1 = prepared.tables.at(make_alias("t1")).find_substitutes;
    const auto & t2 = prepared.tables.at(make_alias("t2")).find_substitutes;
    ASSERT_EQ(t1.size(), 1u);
    ASSERT_EQ(t2.size(), 1u);
    EXPECT_EQ(t1.at(nodes[0]).print(), "{10}");
    EXPECT_EQ(t2.at(nodes[0]).print(), "{20}");
}

TEST(find_where_conditions, failures_end_the_pass_and_a_clause_without_find_sends_nothing)
{
    find_cluster cluster;
    cluster.integer("i", 1);
    cluster.blob("j");
    cluster.tag("i", "k");
    cluster.tag("j", "k");
    prerequest prepared;
    cluster.begin(prepared);
    const std::size_t before = cluster.nodes.requests().size();
    prepared.where = test_support::parse_select("SELECT a FROM t WHERE a > 1").where;
    EXPECT_EQ((find_where_conditions{*cluster.handle, prepared}.execute()), yvo_e_ok);
    EXPECT_EQ(cluster.nodes.requests().size(), before);

    prepared.where = test_support::parse_select("SELECT a FROM t WHERE a IN FIND(TAG='k')").where;
    EXPECT_EQ((find_where_conditions{*cluster.handle, prepared}.execute()), yvo_e_incompatible_type);
    EXPECT_THAT(prepared.errors.messages,
                testing::Contains("Got incompatible types in FIND request 'FIND(TAG='k')'."));

    client::test_support::log_capture logs{log::level::error};
    prepared.where = test_support::parse_select("SELECT a FROM t WHERE a IN FIND(NOT TAG='k')").where;
    EXPECT_EQ((find_where_conditions{*cluster.handle, prepared}.execute()), 0xC2000042u);
    EXPECT_THAT(logs.messages(), testing::Contains(testing::StartsWith("find failed: ")));
}

} // namespace YVO_FILE_ID
