// The tags of a table read while another client makes it with its tags, or
// drops it: a reader finds the table with every tag it is made with, or no
// table at all, never the table without its tags. CREATE TABLE ... WITH
// TAGS makes the table and its links in one transaction; DROP TABLE takes
// the table and then its links.

#include "api_test_support.hpp"
#include "connected_cluster.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

using tag_set = std::set<std::string>;

yvo_error_t run(yvo_handle_t handle, const std::string & text)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    if (result != nullptr) yvo_release(handle, result);
    return code;
}

// One read of a table's tags: its code, and the tags when it answered 0.
struct tags_read
{
    yvo_error_t code = yvo_e_ok;
    tag_set tags;
};

tags_read by_statement(yvo_handle_t handle, const std::string & table)
{
    yvo_query_result_t * result = nullptr;
    tags_read read;
    read.code = yvo_query(handle, ("GET TAGS FROM " + table).c_str(), &result);
    if (read.code == yvo_e_ok && result != nullptr)
        for (std::size_t r = 0; r < result->row_count; ++r)
            if (result->column_count > 0 && result->rows[r][0].type == yvo_query_result_string)
                read.tags.emplace(reinterpret_cast<const char *>(result->rows[r][0].payload[0]),
                                  static_cast<std::size_t>(result->rows[r][0].payload[1]));
    if (result != nullptr) yvo_release(handle, result);
    return read;
}

tags_read by_call(yvo_handle_t handle, const std::string & table)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    tags_read read;
    read.code = yvo_get_tags(handle, table.c_str(), &names, &count);
    for (std::size_t k = 0; k < count; ++k)
        read.tags.emplace(names[k]);
    if (names != nullptr) yvo_release(handle, names);
    return read;
}

TEST(tags_beside_creation, a_reader_finds_the_table_with_its_tags_or_not_at_all)
{
    const tag_set made_with{"a", "b"};
    const std::string made =
        "CREATE TABLE {table} ($timestamp TIMESTAMP, x INT64) SHARD_SIZE = 1d WITH TAGS = ['a', 'b']";
    const struct
    {
        const char * what;
        // Run before the change, with {table}.
        std::vector<std::string> before;
        std::vector<std::string> change;
    } cases[] = {
        {"CREATE TABLE ... WITH TAGS", {}, {made}},
        {"DROP TABLE", {made}, {"DROP TABLE {table}"}},
        {"DROP TABLE and CREATE TABLE ... WITH TAGS of its name", {made}, {"DROP TABLE {table}", made}},
    };
    const struct
    {
        const char * what;
        std::function<tags_read(yvo_handle_t, const std::string &)> read;
    } readers[] = {{"GET TAGS", &by_statement}, {"yvo_get_tags", &by_call}};
    constexpr int rounds = 40;
    for (const std::size_t nodes : {1u, 3u})
        for (const auto & one : cases)
            for (const auto & reader : readers) {
                SCOPED_TRACE(fmt::format("{} read by {}, {} nodes", one.what, reader.what, nodes));
                connected_cluster c{nodes};
                open_handle other;
                c.connect_another(other, 5'000);
                // "<code> [tags]" -> how many reads answered so.
                std::map<std::string, int> answers;
                int without_tags = 0;
                for (int round = 0; round < rounds; ++round) {
                    const std::string table = fmt::format("r{}", round);
                    const auto text = [&](const std::string & shape) {
                        return fmt::format(fmt::runtime(shape), fmt::arg("table", table));
                    };
                    for (const auto & statement : one.before)
                        ASSERT_EQ(run(c.handle, text(statement)), yvo_e_ok) << last_error(c.handle).second;
                    std::atomic<bool> changed{false};
                    yvo_error_t change_code = yvo_e_ok;
                    std::thread changing{[&] {
                        for (const auto & statement : one.change)
                            if (change_code == yvo_e_ok) change_code = run(c.handle, text(statement));
                        changed = true;
                    }};
                    // Reads until the change answered, and one after.
                    for (bool last = false; !last;) {
                        last = changed;
                        const tags_read read = reader.read(other, table);
                        ++answers[fmt::format("0x{:08X} [{}]", read.code, fmt::join(read.tags, ", "))];
                        if (read.code == yvo_e_ok) {
                            without_tags += read.tags != made_with;
                        } else {
                            EXPECT_EQ(read.code, yvo_e_alias_not_found) << last_error(other).second;
                        }
                    }
                    changing.join();
                    ASSERT_EQ(change_code, yvo_e_ok) << last_error(c.handle).second;
                }
                std::vector<std::string> tally;
                for (const auto & [answer, count] : answers)
                    tally.push_back(fmt::format("{} x{}", answer, count));
                EXPECT_EQ(without_tags, 0) << "reads that found the table without its tags; answers: "
                                           << fmt::format("{}", fmt::join(tally, "; "));
            }
}

} // namespace YVO_FILE_ID
