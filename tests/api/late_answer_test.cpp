// A late answer is the one way an earlier answer reaches a later request
// without anyone on the path: a connection on which a request timed out is
// never used again, so the late answer, a bare result that no request id
// could refuse, never answers the next call.

#include "serialization/protocol/direct_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"

#include "connected_cluster.hpp"

#include <yvo/direct.h>
#include <yvo/integer.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::api::test_support;
namespace test_node = yvo::test_node;

constexpr int timeout_ms = 1'000;
constexpr std::chrono::milliseconds late{1'500};

struct direct_node
{
    yvo_direct_handle_t handle;
    explicit direct_node(yvo_direct_handle_t opened) : handle{opened} {}
    ~direct_node() { yvo_direct_close(handle); }
    direct_node(const direct_node &) = delete;
    direct_node & operator=(const direct_node &) = delete;
};

struct late_case
{
    const char * what;
    std::uint16_t message;
    test_node::fault kind;
    // Adds `addend` to "i" and puts the result in `value`.
    std::function<yvo_error_t(connected_cluster &, yvo_direct_handle_t, std::int64_t, std::int64_t &)> add;
};

const std::vector<late_case> cases = {
    {"a direct addition answered late", yvo::protocol::direct::int_add::number, test_node::fault::delay,
     [](connected_cluster &, yvo_direct_handle_t direct, std::int64_t addend, std::int64_t & value) {
         return yvo_direct_int_add(direct, "i", addend, &value);
     }},
    {"a direct addition carried out late", yvo::protocol::direct::int_add::number,
     test_node::fault::late_request,
     [](connected_cluster &, yvo_direct_handle_t direct, std::int64_t addend, std::int64_t & value) {
         return yvo_direct_int_add(direct, "i", addend, &value);
     }},
    {"an addition through the ring answered late", yvo::protocol::integer::add::number,
     test_node::fault::delay,
     [](connected_cluster & c, yvo_direct_handle_t, std::int64_t addend, std::int64_t & value) {
         return yvo_int_add(c.handle, "i", addend, &value);
     }},
    {"an addition through the ring carried out late", yvo::protocol::integer::add::number,
     test_node::fault::late_request,
     [](connected_cluster & c, yvo_direct_handle_t, std::int64_t addend, std::int64_t & value) {
         return yvo_int_add(c.handle, "i", addend, &value);
     }},
};

TEST(late_answer, a_late_bare_result_never_answers_the_next_call)
{
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        connected_cluster cluster{1};
        ASSERT_EQ(yvo_option_set_timeout(cluster.handle, timeout_ms), yvo_e_ok);
        direct_node direct{yvo_direct_connect(
            cluster.handle, ("127.0.0.1:" + std::to_string(cluster.nodes.endpoint(0).port())).c_str())};
        ASSERT_NE(direct.handle, nullptr);
        ASSERT_EQ(yvo_int_put(cluster.handle, "i", 5, yvo_never_expires), yvo_e_ok);
        std::int64_t value = 0;
        // The node's answer to the first addition is a refusal that comes
        // after the call gave up waiting.
        cluster.nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(0).carried = {test_node::carried_fault::bare_result,
                                     1,
                                     {EINTR, boost::system::generic_category()},
                                     c.message};
            f.nodes.at(0).reply = {.kind = c.kind, .times = 1, .delay = late, .message = c.message};
        });
        const yvo_error_t first = c.add(cluster, direct.handle, 2, value);
        EXPECT_NE(first, yvo_e_ok);
        // The late answer has come by now.
        std::this_thread::sleep_for(late - std::chrono::milliseconds{timeout_ms} +
                                    std::chrono::milliseconds{300});
        cluster.heal();
        value = 0;
        const yvo_error_t second = c.add(cluster, direct.handle, 3, value);
        EXPECT_EQ(second, yvo_e_ok) << last_error(cluster.handle).second;
        EXPECT_EQ(value, 10);
    }
}

} // namespace YVO_FILE_ID
