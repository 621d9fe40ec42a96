// Changes whose request a node lost before carrying it out (the test node's
// lose_request fault): the connection closes unanswered, as it does when the
// node applied the request and then lost its answer, so the answer alone
// cannot tell the two apart. A call that then judges the change by the state
// it reads must find it not made: a success only where the state is the one
// asked, and a failure that says what was found.

#include "errors/result_code.hpp"
#include "serialization/protocol/tag_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include "connected_cluster.hpp"
#include "query_table.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;

constexpr int timeout_ms = 1'000;

// `at` loses, unapplied, the next `times` requests that carry `message`.
void lose_requests(connected_cluster & c, std::size_t at, std::uint16_t message, std::uint32_t times)
{
    c.nodes.change_faults([&](node::fault_switches & f) {
        f.nodes.at(at).reply = {node::fault::lose_request, times, {}, message};
    });
}

// A column of table `name` as SHOW TABLE shows it (its first row);
// "absent" when the table is not there.
std::string shown(connected_cluster & c, const std::string & name, std::size_t column)
{
    const auto table = run_query(c.handle, "SHOW TABLE " + name);
    if (table.code == yvo_e_alias_not_found) return "absent";
    if (table.code != yvo_e_ok || table.rows.empty()) return "unreadable";
    return table.rows.front().at(column);
}

constexpr std::size_t ttl_column = 5;

// More than every layer sends a request again after a failed exchange.
constexpr std::uint32_t every_time = 1'000;

// SET TTL whose request the table's node loses once, or every time: after a
// lost answer the request is sent again, and at last judged by the time to
// live the table then holds, never by the table reading back at all. Lost
// once, a later sending sets it: a success. Lost every time, the table
// keeps its time to live: the call cannot tell whether a lost request will
// still be carried out, and says that it may have been; never a success.
TEST(lost_request_outcomes, set_ttl_whose_request_was_lost_is_judged_by_the_ttl_the_table_holds)
{
    struct ttl_call
    {
        const char * what;
        std::function<yvo_error_t(connected_cluster &)> run;
    };
    const ttl_call calls[] = {
        {"ALTER TABLE ... SET TTL",
         [](connected_cluster & c) { return run_query(c.handle, "ALTER TABLE td SET TTL = 1h").code; }},
        {"yvo_ts_set_ttl", [](connected_cluster & c) { return yvo_ts_set_ttl(c.handle, "td", 3'600'000); }},
    };
    constexpr auto alter = protocol::ts::alter_root::number;
    for (const auto & call : calls)
        for (const std::uint32_t lost : {1u, every_time}) {
            SCOPED_TRACE(std::string{call.what} + ", lost " + std::to_string(lost));
            connected_cluster c{3};
            ASSERT_EQ(yvo_option_set_timeout(c.handle, timeout_ms), yvo_e_ok);
            ASSERT_EQ(yvo_option_set_stabilization_max_wait(c.handle, timeout_ms), yvo_e_ok);
            ASSERT_EQ(run_query(c.handle, "CREATE TABLE td ($timestamp TIMESTAMP, v INT64)").code, yvo_e_ok);
            const std::string before = shown(c, "td", ttl_column);
            lose_requests(c, c.owner_of("td"), alter, lost);
            const yvo_error_t code = call.run(c);
            const std::string message = last_error(c.handle).second;
            const std::string after = shown(c, "td", ttl_column);

            std::printf("%s, lost %u: 0x%08X \"%s\"; ttl before %s, after %s\n", call.what, lost, code,
                        message.c_str(), before.c_str(), after.c_str());

            EXPECT_GE(c.sent(alter).size(), 2u) << "sent again after the first answer was lost";
            if (lost == 1) {
                EXPECT_EQ(code, yvo_e_ok) << message;
                EXPECT_NE(after, before);
            } else {
                EXPECT_EQ(code, yvo_e_partial_failure) << message;
                EXPECT_NE(message.find("the time to live may have been set"), std::string::npos) << message;
                EXPECT_EQ(after, before) << "neither sending was carried out";
            }
        }
}

// The tags of `tag` lists, sorted; "unreadable" when it cannot be read.
std::vector<std::string> tagged(connected_cluster & c, const char * tag)
{
    const char ** names = nullptr;
    std::size_t count = 0;
    const yvo_error_t code = yvo_get_tagged(c.handle, tag, &names, &count);
    if (code == yvo_e_alias_not_found) return {};
    if (code != yvo_e_ok) return {"unreadable"};
    std::vector<std::string> out{names, names + count};
    yvo_release(c.handle, names);
    return out;
}

// CREATE TABLE WITH TAGS whose tag links every node loses, every time: the
// table was made, attaching its tags ends without an answer, and the
// transaction rolls back. The statement, which cannot tell from the answer
// whether a node made a link, reads the table: absent, nothing of the
// statement stands, and the failure (the lost answer's code) says so beside
// its code.
TEST(lost_request_outcomes, create_table_with_tags_whose_links_were_lost_fails_saying_nothing_stands)
{
    connected_cluster c{3};
    ASSERT_EQ(yvo_option_set_timeout(c.handle, timeout_ms), yvo_e_ok);
    constexpr auto link = protocol::tag::leaf_insert::number;
    for (std::size_t at = 0; at < c.nodes.size(); ++at)
        lose_requests(c, at, link, every_time);
    const auto made =
        run_query(c.handle, "CREATE TABLE td ($timestamp TIMESTAMP, v INT64) WITH TAGS = ['g0', 'g1', 'g2']");
    const std::string message = last_error(c.handle).second;
    const std::string table = shown(c, "td", 0);
    std::printf("CREATE TABLE WITH TAGS, links lost: 0x%08X \"%s\"; table: %s\n", made.code, message.c_str(),
                table.c_str());

    const auto lists = c.nodes.requests();
    EXPECT_TRUE(std::ranges::any_of(lists, [](const node::logged_request & r) {
        return !r.carried.empty() && r.carried.front().message == link;
    })) << "the links were sent";
    EXPECT_TRUE(yvo::client::is_failure(made.code)) << message;
    EXPECT_NE(made.code, yvo_e_partial_failure) << message;
    EXPECT_NE(made.code, yvo_e_transaction_partial_failure) << message;
    EXPECT_NE(message.find("Creating table 'td': "), std::string::npos) << message;
    EXPECT_NE(message.find("the table reads absent: nothing of the statement stands."), std::string::npos)
        << message;
    EXPECT_EQ(table, "absent");
    for (const char * tag : {"g0", "g1", "g2"})
        EXPECT_EQ(tagged(c, tag), std::vector<std::string>{}) << tag;
}

} // namespace YVO_FILE_ID
