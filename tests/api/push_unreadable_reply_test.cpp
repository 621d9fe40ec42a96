// A fast push or IMPORT on three test nodes, one of which stores the rows it
// is sent and answers in a form the client cannot read (a message of another
// kind, or one reply short of its list). Its rows are stored: the call
// answers that some may be (yvo_e_partial_failure), never a plain failure,
// which would have the caller send them again and store them twice. That
// holds whatever answer comes first, also when another node refuses its
// push at the same time.

#include "serialization/protocol/ts/batch_push.hpp"

#include "api_test_support.hpp"
#include "connected_cluster.hpp"
#include "query_table.hpp"
#include "scratch_folder.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace protocol = yvo::protocol;
namespace node = yvo::test_node;

constexpr std::size_t node_count = 3;

std::string two_digits(std::int64_t value)
{
    return (value < 10 ? "0" : "") + std::to_string(value);
}

// Table t (n int64, hourly shards): rows a minute apart span every node.
struct hourly_table : connected_cluster
{
    hourly_table() : connected_cluster{node_count}
    {
        const yvo_ts_column_info_t columns[] = {{"$timestamp", yvo_ts_column_timestamp},
                                                {"n", yvo_ts_column_int64}};
        EXPECT_EQ(yvo_ts_create(handle, "t", 3'600'000, columns, 2), yvo_e_ok);
    }

    yvo_error_t push(std::int64_t rows) { return push_rows_a_minute_apart(handle, rows); }

    yvo_error_t import(std::int64_t rows)
    {
        // A folder of its own: two runs of the tests at once must not meet
        // in one file.
        const scratch_folder folder{"push-unreadable-reply"};
        const std::string path = (folder.path / "rows.csv").string();
        {
            std::ofstream file{path};
            file << "$timestamp,n\n";
            // 2024-01-01T00:00:00Z on, a minute apart.
            for (std::int64_t r = 0; r < rows; ++r)
                file << "2024-01-" << (1 + r / 1440 < 10 ? "0" : "") << 1 + r / 1440 << "T"
                     << two_digits(r / 60 % 24) << ":" << two_digits(r % 60) << ":00Z," << r << "\n";
        }
        return run_query(handle, "IMPORT INTO t FILES (uris = ['" + path + "'])").code;
    }

    // The rows stored, and whether any is stored twice.
    std::pair<std::int64_t, bool> stored()
    {
        const auto out = run_query(handle, "SELECT count(n), distinct_count(n) FROM t");
        EXPECT_EQ(out.code, yvo_e_ok) << last_error(handle).second;
        if (out.rows.size() != 1 || out.rows[0].size() < 2) return {-1, false};
        return {std::stoll(out.rows[0][0]), out.rows[0][0] != out.rows[0][1]};
    }

    void heal()
    {
        nodes.change_faults([](node::fault_switches & f) {
            for (auto & one : f.nodes) {
                one.reply = {};
                one.refused_push_at = 0;
            }
        });
    }
};

struct unreadable
{
    const char * what;
    node::fault kind;
};

const unreadable unreadable_replies[] = {
    {"a reply of another kind", node::fault::wrong_reply},
    {"one reply short", node::fault::short_reply},
};

enum class caller
{
    push,
    import,
};

yvo_error_t send_rows(hourly_table & c, caller how, std::int64_t rows)
{
    return how == caller::push ? c.push(rows) : c.import(rows);
}

// Every node answers its first push unreadably: every row is stored.
TEST(push_unreadable_reply, a_node_that_stored_the_rows_and_answered_unreadably_is_a_partial_failure)
{
    const struct
    {
        caller how;
        std::int64_t rows;
    } sizes[] = {{caller::push, 10}, {caller::push, 3'000}, {caller::import, 3'000}};
    for (const auto & size : sizes)
        for (const auto & reply : unreadable_replies) {
            SCOPED_TRACE(std::string{size.how == caller::push ? "push" : "IMPORT"} + " of " +
                         std::to_string(size.rows) + ", " + reply.what);
            hourly_table c;
            c.nodes.change_faults([&](node::fault_switches & f) {
                for (auto & one : f.nodes)
                    one.reply = {reply.kind, 1, {}, protocol::ts::batch_push::number};
            });
            const yvo_error_t code = send_rows(c, size.how, size.rows);
            const std::string message = last_error(c.handle).second;
            c.heal();
            const auto [count, twice] = c.stored();
            std::printf("%s: 0x%08X \"%s\"; %lld of %lld rows stored\n", reply.what, code, message.c_str(),
                        static_cast<long long>(count), static_cast<long long>(size.rows));
            EXPECT_EQ(count, size.rows) << "the nodes stored the rows";
            EXPECT_FALSE(twice);
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
        }
}

// One node answers unreadably, the others refuse their push: the refusals
// may come first, and the outcome stays unknown.
TEST(push_unreadable_reply, a_refusal_elsewhere_does_not_hide_the_unreadable_answer)
{
    constexpr int rounds = 6;
    for (const caller how : {caller::push, caller::import})
        for (const auto & reply : unreadable_replies)
            for (int round = 0; round < rounds; ++round) {
                SCOPED_TRACE(std::string{how == caller::push ? "push" : "IMPORT"} + ", " + reply.what +
                             ", round " + std::to_string(round));
                hourly_table c;
                const std::size_t faulted = static_cast<std::size_t>(round) % node_count;
                c.nodes.change_faults([&](node::fault_switches & f) {
                    for (std::size_t k = 0; k < node_count; ++k)
                        if (k == faulted)
                            f.nodes.at(k).reply = {reply.kind, 1, {}, protocol::ts::batch_push::number};
                        else
                            f.nodes.at(k).refused_push_at = 1;
                });
                const yvo_error_t code = send_rows(c, how, 3'000);
                const std::string message = last_error(c.handle).second;
                c.heal();
                const auto [count, twice] = c.stored();
                EXPECT_GT(count, 0) << "the faulted node stored its rows";
                EXPECT_FALSE(twice);
                EXPECT_EQ(code, yvo_e_partial_failure) << message;
            }
}

} // namespace YVO_FILE_ID
