// The node calls of the flat interface against the test cluster.

#include "errors/map_error.hpp"

#include "connected_cluster.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using yvo::api::test_support::connected_cluster;
using yvo::api::test_support::last_error;
using yvo::api::test_support::wire;

std::string uri_of(connected_cluster & c, std::size_t node)
{
    return "127.0.0.1:" + std::to_string(c.nodes.endpoint(node).port());
}

TEST(node_functions, topology_of_a_lone_node)
{
    connected_cluster c{1};
    const char * content = nullptr;
    size_t length = 0;
    ASSERT_EQ(yvo_node_topology(c.handle, ("yvo://" + uri_of(c, 0)).c_str(), &content, &length), yvo_e_ok);
    const std::string self = R"({"reference":")" + to_string(c.nodes.node(0).reference) +
                             R"(","endpoint":")" + uri_of(c, 0) + R"("})";
    EXPECT_EQ(std::string(content, length),
              R"({"predecessor":)" + self + R"(,"center":)" + self + R"(,"successor":)" + self + "}");
    EXPECT_EQ(content[length], '\0');
    yvo_release(c.handle, content);
    yvo_release(c.handle, content);
}

TEST(node_functions, status_and_configuration)
{
    connected_cluster c{3};
    const char * content = nullptr;
    size_t length = 0;
    ASSERT_EQ(yvo_node_status(c.handle, uri_of(c, 1).c_str(), &content, &length), yvo_e_ok);
    EXPECT_GT(length, 0u);
    yvo_release(c.handle, content);
    ASSERT_EQ(yvo_node_config(c.handle, uri_of(c, 1).c_str(), &content, &length), yvo_e_ok);
    EXPECT_NE(std::string(content, length).find(uri_of(c, 1)), std::string::npos);
    yvo_release(c.handle, content);
}

// The keys of a JSON value, nested objects in braces, in the order they come.
std::string key_outline(const boost::json::value & value)
{
    const auto * object = value.if_object();
    if (object == nullptr) return {};
    std::string out = "{";
    for (const auto & member : *object) {
        if (out.size() > 1) out += ',';
        out += std::string{member.key()} + key_outline(member.value());
    }
    return out + "}";
}

TEST(node_functions, status_of_a_node_is_its_own)
{
    connected_cluster c{3};
    for (std::size_t node = 0; node < c.nodes.size(); ++node) {
        SCOPED_TRACE(node);
        const char * content = nullptr;
        size_t length = 0;
        ASSERT_EQ(yvo_node_status(c.handle, uri_of(c, node).c_str(), &content, &length), yvo_e_ok);
        const std::string text{content, length};
        EXPECT_EQ(content[length], '\0');
        yvo_release(c.handle, content);
        boost::system::error_code error;
        const auto document = boost::json::parse(text, error);
        ASSERT_FALSE(error) << text;
        EXPECT_EQ(
            key_outline(document),
            "{memory{vm{used,total},physmem{used,total}},cpu_times{idle,system,user},disk_usage{free,total},"
            "network{listening_endpoint,logged_users,partitions{count,max_sessions,available_sessions}},"
            "node_id,operating_system,hardware_concurrency,timestamp,startup,engine_version,"
            "engine_build_date,entries{resident{count,size},persisted{count,size}},"
            "overall{count,successes,failures,pageins,evictions,in_bytes,out_bytes,slow_count},users}");
        const auto & object = document.as_object();
        EXPECT_EQ(object.at("network").at("listening_endpoint"), uri_of(c, node).c_str());
        EXPECT_EQ(object.at("node_id"), to_string(c.nodes.node(node).reference).c_str());
        // Compact: no whitespace between the members.
        EXPECT_EQ(text.rfind(R"({"memory":{"vm":{"used":)", 0), 0u) << text;
    }
}

// A node of a cluster was started with the other nodes as its seeds; a lone
// node has none.
TEST(node_functions, configuration_lists_the_seeds)
{
    const auto seeds_in = [](connected_cluster & c, std::size_t node) {
        const char * content = nullptr;
        size_t length = 0;
        EXPECT_EQ(yvo_node_config(c.handle, uri_of(c, node).c_str(), &content, &length), yvo_e_ok);
        if (content == nullptr) return std::string{};
        const std::string text{content, length};
        yvo_release(c.handle, content);
        EXPECT_NE(text.find(R"("listen_on":")" + uri_of(c, node) + '"'), std::string::npos) << text;
        const std::string key = R"("bootstrapping_peers":)";
        const auto start = text.find(key);
        if (start == std::string::npos) return text;
        const auto end = text.find(']', start);
        return text.substr(start + key.size(), end == std::string::npos ? end : end + 1 - start - key.size());
    };
    connected_cluster three{3};
    EXPECT_EQ(seeds_in(three, 1), R"([")" + uri_of(three, 0) + R"(",")" + uri_of(three, 2) + R"("])");
    EXPECT_EQ(seeds_in(three, 0), R"([")" + uri_of(three, 1) + R"(",")" + uri_of(three, 2) + R"("])");
    connected_cluster lone{1};
    EXPECT_EQ(seeds_in(lone, 0), "[]");
}

TEST(node_functions, argument_checks)
{
    connected_cluster c{1};
    const char * content = reinterpret_cast<const char *>(1);
    size_t length = 7;
    EXPECT_EQ(yvo_node_status(c.handle, nullptr, nullptr, &length), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_node_status: Got NULL content output parameter");
    EXPECT_EQ(yvo_node_config(c.handle, "127.0.0.1:1", &content, nullptr), yvo_e_invalid_argument);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_node_config: Got NULL content length output parameter");
    EXPECT_EQ(yvo_node_topology(c.handle, std::string(1001, '1').c_str(), &content, &length),
              yvo_e_alias_too_long);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_node_topology: Got too big uri (max 1000 characters)");
    EXPECT_EQ(yvo_node_stop(c.handle, uri_of(c, 0).c_str(), std::string(2001, 'r').c_str()),
              yvo_e_alias_too_long);
    EXPECT_EQ(yvo_node_stop(c.handle, uri_of(c, 0).c_str(), ""), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(c.handle).second, "at yvo_node_stop: Got empty reason");
    EXPECT_EQ(yvo_node_interrupt_partition(nullptr, "x", 0, 0), yvo_e_invalid_handle);
    EXPECT_EQ(c.sent(26).size(), 0u);
}

TEST(node_functions, interrupt_and_stop)
{
    connected_cluster c{1};
    EXPECT_EQ(yvo_node_interrupt_partition(c.handle, uri_of(c, 0).c_str(), -1, 300), yvo_e_ok);
    const auto sent = c.sent(26);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].payload, wire({0x1A, 0x00, 0x00, 0xFF, 0xFF, 0xAC, 0x02}));

    EXPECT_EQ(yvo_node_stop(c.handle, uri_of(c, 0).c_str(), "end of test"), yvo_e_ok);
    const char * content = nullptr;
    size_t length = 0;
    EXPECT_NE(yvo_node_topology(c.handle, uri_of(c, 0).c_str(), &content, &length), yvo_e_ok);
    EXPECT_EQ(content, nullptr);
    EXPECT_EQ(length, 0u);
}

// A stop or an interrupt whose answer is lost or unreadable after it reached
// the node may have been carried out there: the call says so, naming the
// node, and does not send it again (an interrupt sent twice would reach the
// node twice). A node's refusal changed nothing. Found by the fault soak:
// the interrupt answered 0xA3000031 "Invalid reply" with the interrupt
// received.
TEST(node_functions, a_stop_or_interrupt_whose_answer_is_lost_may_have_been_carried_out)
{
    constexpr std::uint16_t interrupt_number = 26;
    struct fault_case
    {
        const char * what;
        bool stop;
        std::function<void(test_node::node_faults &)> set;
        bool applied;
    };
    const std::vector<fault_case> cases = {
        {"an interrupt answered with a bare result", false,
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::bare_result, 1, {}, interrupt_number};
         },
         true},
        {"an interrupt answered with a reply of another kind", false,
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::wrong_reply, 1, {}, interrupt_number};
         },
         true},
        {"an interrupt whose node ends after applying it", false,
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::end, 1, {}, interrupt_number};
         },
         true},
        // A connection the handle used before, closed under the request:
        // sent again on a fresh one, the interrupt would be received twice.
        // Found by the fault soak, seed 143644779.
        {"an interrupt whose answer is dropped on a connection used before", false,
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::drop, 2, {}, interrupt_number};
         },
         true},
        {"an interrupt refused", false,
         [](test_node::node_faults & f) {
             f.carried = {test_node::carried_fault::status,
                          1,
                          {EACCES, boost::system::generic_category()},
                          interrupt_number};
         },
         false},
        {"a stop answered with a reply of another kind", true,
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::wrong_reply, 1};
         },
         true},
        {"a stop whose answer is dropped", true,
         [](test_node::node_faults & f) {
             f.reply = {test_node::fault::drop, 1};
         },
         true},
    };
    for (const auto & c : cases) {
        SCOPED_TRACE(c.what);
        connected_cluster cluster{3};
        ASSERT_EQ(yvo_option_set_timeout(cluster.handle, 1'000), yvo_e_ok);
        const std::string address = uri_of(cluster, 1);
        // The connection to node 1 is in the handle's pool before the call.
        ASSERT_EQ(yvo_node_interrupt_partition(cluster.handle, address.c_str(), 7, 1), yvo_e_ok);
        cluster.nodes.change_faults([&](test_node::fault_switches & f) { c.set(f.nodes.at(1)); });
        const yvo_error_t code = c.stop
                                     ? yvo_node_stop(cluster.handle, address.c_str(), "test")
                                     : yvo_node_interrupt_partition(cluster.handle, address.c_str(), 7, 300);
        const std::string message = last_error(cluster.handle).second;
        cluster.heal();
        std::size_t interrupts = 0;
        bool stopped = false;
        cluster.nodes.change_stores([&](test_node::stores & data) {
            stopped = !data.shared_ring.present(1);
            data.admin.at(1).with_contents(
                [&](test_node::admin_store::contents & store) { interrupts = store.interrupts.size(); });
        });
        if (c.stop) {
            EXPECT_TRUE(stopped);
        } else {
            EXPECT_EQ(interrupts, c.applied ? 2u : 1u);
        }
        if (c.applied) {
            EXPECT_EQ(code, yvo_e_partial_failure) << message;
            EXPECT_NE(message.find("the request reached node " + address + " ("), std::string::npos)
                << message;
            EXPECT_NE(message.find(c.stop ? "the node may have stopped"
                                          : "the partition may have been interrupted"),
                      std::string::npos)
                << message;
        } else {
            EXPECT_NE(code, yvo_e_ok);
            EXPECT_NE(code, yvo_e_partial_failure) << message;
        }
    }
}

// With user properties on, the status and interrupt envelopes carry them;
// the stop request does not.
TEST(node_functions, carry_the_user_properties)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_option_enable_user_properties(c.handle), yvo_e_ok);
    const char * content = nullptr;
    size_t length = 0;
    ASSERT_EQ(yvo_node_status(c.handle, uri_of(c, 0).c_str(), &content, &length), yvo_e_ok);
    yvo_release(c.handle, content);
    ASSERT_EQ(yvo_node_interrupt_partition(c.handle, uri_of(c, 0).c_str(), 1, 2), yvo_e_ok);
    ASSERT_EQ(c.sent(21).size(), 1u);
    EXPECT_EQ(c.sent(21)[0].carrier_type, 0x40u);
    ASSERT_EQ(c.sent(26).size(), 1u);
    EXPECT_EQ(c.sent(26)[0].carrier_type, 0x4Au);
}

// The report counts its bytes without the zero that ends it.
TEST(node_functions, memory_report)
{
    connected_cluster c{1};
    ASSERT_EQ(yvo_option_set_client_soft_memory_limit(c.handle, 3'000'000'000), yvo_e_ok);
    const char * content = nullptr;
    size_t length = 0;
    ASSERT_EQ(yvo_option_client_get_memory_info(c.handle, &content, &length), yvo_e_ok);
    ASSERT_NE(content, nullptr);
    const std::string report{content, length};
    EXPECT_EQ(report.rfind("TBB huge threshold bytes = ", 0), 0u);
    EXPECT_NE(report.find("\nTBB soft limit bytes = 3000000000\n"), std::string::npos);
    EXPECT_EQ(content[length], '\0');
    EXPECT_EQ(std::strlen(content), length);
    yvo_release(c.handle, content);
}

} // namespace YVO_FILE_ID
