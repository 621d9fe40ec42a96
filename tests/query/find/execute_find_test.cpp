// FIND against the test cluster: entries made and tagged through the
// client, searched by their narrowest condition and filtered on the client.

#include "query/find/execute_find.hpp"

#include "client/entries/blobs.hpp"
#include "client/support/log_capture.hpp"
#include "client/tags/tag_writes.hpp"
#include "language/parse/parse_find.hpp"
#include "language/parse/reserved.hpp"
#include "node/connected_handle.hpp"
#include "node/test_node.hpp"
#include "query/find/find_entries.hpp"
#include "query/prepare/prepare_prerequest.hpp"
#include "query/runner/query_entry.hpp"
#include "query/statement/init_transaction.hpp"
#include "query/support/search_results.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;

using test_support::text_of;
using test_support::texts_of;

struct find_cluster
{
    test_node::cluster nodes;
    test_node::connected_handle handle{nodes};

    explicit find_cluster(std::size_t count = 3) : nodes{{.nodes = count}} {}

    void put(const std::string & name)
    {
        ASSERT_EQ(
            client::blob_put(*handle, {compute_alias_id(name), name.c_str()}, {"x", 1}, yvo::timespec{0, 0})
                .code,
            yvo_e_ok)
            << name;
    }
    void tag(const std::string & entry, const std::string & tag)
    {
        ASSERT_EQ(client::attach_tag(*handle, make_alias(entry), make_alias(tag)).code, yvo_e_ok)
            << entry << " " << tag;
    }

    // The door of yvo_query_find: the aliases found, in order.
    std::vector<std::string> find(std::string_view text, yvo_error_t expected = yvo_e_ok)
    {
        client::aliases_list aliases;
        std::string reasons;
        EXPECT_EQ(parse_and_run_query_find(*handle, slice{text}, aliases, reasons), expected)
            << text << ": " << reasons;
        return texts_of(aliases.entries());
    }

    // The FIND statement prepared, for its code and its messages.
    std::pair<yvo_error_t, std::vector<std::string>> prepare(std::string_view text)
    {
        const auto [parsed, request, message] = parse_find(text);
        EXPECT_TRUE(parsed) << message;
        prerequest prepared;
        const auto code = prepare_prerequest(*handle, request, prepared);
        return {code, prepared.errors.messages};
    }
};

TEST(execute_find, tags_accepted_and_refused)
{
    find_cluster cluster;
    cluster.put("e1");
    cluster.put("e2");
    for (const char * tag : {"a", "b", "c"})
        cluster.tag("e1", tag);
    cluster.tag("e2", "a");
    EXPECT_EQ(cluster.find("FIND(TAG='a' AND TAG='b')"), std::vector<std::string>{"e1"});
    EXPECT_EQ(cluster.find("FIND(TAG='a' AND NOT TAG='c')"), std::vector<std::string>{"e2"});
    EXPECT_EQ(cluster.find("FIND(TAG='a')"), (std::vector<std::string>{"e1", "e2"}));
    EXPECT_EQ(cluster.find("FIND(TAG='a' AND TYPE=TS)"), std::vector<std::string>{});
    EXPECT_EQ(cluster.find("FIND(TAG='nothing')"), std::vector<std::string>{});
}

TEST(execute_find, recursion_over_tags_that_tag_each_other_ends)
{
    find_cluster cluster;
    cluster.put("x");
    cluster.put("y");
    cluster.tag("x", "A");
    cluster.tag("y", "B");
    cluster.tag("A", "B");
    cluster.tag("B", "A");
    const auto found = cluster.find("FIND(TAG='A',RECURSIVE=TRUE)");
    EXPECT_THAT(found, testing::IsSupersetOf({"A", "B", "x", "y"}));
    EXPECT_EQ(cluster.find("FIND(TAG='A')"), (std::vector<std::string>{"B", "x"}));
}

TEST(execute_find, requests_refused_before_any_search)
{
    find_cluster cluster;
    const auto [multiple, multiple_messages] = cluster.prepare("FIND(PREFIX='a' AND PREFIX='b')");
    EXPECT_EQ(multiple, yvo_e_not_implemented);
    EXPECT_THAT(multiple_messages,
                testing::Contains("FIND request does not support multiple prefixes or suffixes."));
    const auto [no_literal, no_literal_messages] = cluster.prepare("FIND(NOT TAG='b' AND TYPE=TS)");
    EXPECT_EQ(no_literal, yvo_e_invalid_query);
    EXPECT_THAT(
        no_literal_messages,
        testing::Contains("FIND requests must contain at least one of: literal tag, prefix, suffix."));
    const auto [recursive, recursive_messages] =
        cluster.prepare("FIND(TAG='a' AND TYPE=BLOB,RECURSIVE=TRUE)");
    EXPECT_EQ(recursive, yvo_e_not_implemented);
    EXPECT_THAT(recursive_messages,
                testing::Contains("Recursive FIND request does not support conjunctions."));
}

TEST(execute_find, the_maximum_cardinality_holds_on_one_and_three_nodes)
{
    for (const std::size_t count : {1u, 3u}) {
        find_cluster cluster{count};
        ASSERT_EQ(cluster.handle->set_max_cardinality(100), yvo_e_ok);
        for (int i = 0; i < 100; ++i)
            cluster.put(fmt::format("p/{:03}", i));
        EXPECT_EQ(cluster.find("FIND(PREFIX='p/')").size(), 100u) << count;
        cluster.put("p/100");
        const auto [code, messages] = cluster.prepare("FIND(PREFIX='p/')");
        EXPECT_EQ(code, yvo_e_query_too_complex) << count;
        EXPECT_THAT(messages,
                    testing::Contains("FIND request needs to query at least 101 aliases, but the client has "
                                      "a maximum cardinality of 100."));
        EXPECT_EQ(cluster.find("FIND(PREFIX='p/' AND SUFFIX='/7')").size(), 0u);
        EXPECT_EQ(cluster.find("FIND(PREFIX='p/0' AND SUFFIX='7')").size(), 10u);
    }
}

TEST(execute_find, an_affix_found_entry_without_tags_fails_an_accepted_tag)
{
    find_cluster cluster;
    for (const char * name : {"p1", "p2", "q1", "q2", "q3"})
        cluster.put(name);
    for (const char * name : {"p1", "q1", "q2", "q3"})
        cluster.tag(name, "z");
    // Four entries carry z, two begin with p: the prefix is searched and the
    // tag checked here.
    EXPECT_EQ(cluster.find("FIND(PREFIX='p' AND TAG='z')"), std::vector<std::string>{"p1"});
    EXPECT_EQ(cluster.find("FIND(PREFIX='p' AND NOT TAG='z')"), std::vector<std::string>{"p2"});
}

TEST(execute_find, qualified_tags_name_whole_links_per_table)
{
    find_cluster cluster;
    cluster.put("e");
    cluster.put("f");
    cluster.tag("e", "k");
    cluster.tag("f", "k");
    cluster.tag("e", "x_t1");
    cluster.tag("f", "x_t10");
    prerequest prepared;
    ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    for (const char * table : {"t1", "t2"})
        merge_table(prepared.tables, make_alias(table), table_origin::from, make_alias(table));

    const auto run = [&](bool accepted) {
        find_request request;
        request.criteria.push_back(find_request::tag{{std::string{"k"}}});
        find_request::tag qualified{{std::string{"x_"}, reserved::identifier::table}};
        if (accepted)
            request.criteria.push_back(qualified);
        else
            request.criteria.push_back(find_request::negation<find_request::tag>{qualified});
        return execute_find(request, *cluster.handle, prepared);
    };
    const auto listed = [](const find_results & results, const char * table) {
        const auto found = results.table_entries.find(table);
        return found == results.table_entries.end() ? std::vector<std::string>{} : texts_of(found->second);
    };
    const auto tagged = run(true);
    ASSERT_TRUE(tagged.has_value());
    EXPECT_EQ(texts_of(tagged->entries).size(), 2u);
    EXPECT_EQ(listed(*tagged, "t1"), std::vector<std::string>{"e"});
    EXPECT_EQ(listed(*tagged, "t2"), std::vector<std::string>{});

    const auto untagged = run(false);
    ASSERT_TRUE(untagged.has_value());
    EXPECT_EQ(listed(*untagged, "t1"), std::vector<std::string>{"f"});
    EXPECT_EQ(listed(*untagged, "t2"), (std::vector<std::string>{"e", "f"}));
}

TEST(execute_find, a_table_qualifier_has_no_place_in_a_find_statement)
{
    find_cluster cluster;
    prerequest prepared;
    ASSERT_EQ((init_transaction{*cluster.handle, prepared}.execute()), yvo_e_ok);
    find_request request;
    request.criteria.push_back(
        find_request::tag{{std::string{"a"}, reserved::identifier::table, std::string{"b"}}});
    find_entries_base base{*cluster.handle, {request}, prepared};
    auto copy = request;
    EXPECT_EQ(base.process_request(copy).error(), yvo_e_invalid_query);
    EXPECT_THAT(prepared.errors.messages, testing::Contains("FIND request with unexpected $table qualifier"));
    // Three parts stay three: the identifier separates the texts.
    EXPECT_EQ(std::get<find_request::tag>(copy.criteria.front()).parts.size(), 3u);

    find_request::element joined = find_request::tag{{std::string{"a"}, std::string{"b"}, std::string{"c"}}};
    normalize_request_element(joined);
    EXPECT_EQ(std::get<find_request::tag>(joined).parts,
              (std::vector<std::variant<std::string, identifier>>{std::string{"abc"}}));
}

TEST(execute_find, merged_results_keep_duplicates_in_order)
{
    const auto results_of = [](std::initializer_list<const char *> names) {
        std::vector<kernel::search_result> out;
        for (const char * name : names)
            out.push_back({yvo::buffer{slice{std::string_view{name}}}, kernel::entry_type::blob});
        return out;
    };
    auto into = results_of({"a", "c"});
    merge_results(into, results_of({"b", "c"}));
    EXPECT_EQ(texts_of(into), (std::vector<std::string>{"a", "b", "c", "c"}));
}

} // namespace YVO_FILE_ID
