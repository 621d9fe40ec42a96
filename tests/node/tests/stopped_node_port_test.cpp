// A node stopped (set_refusing, or the reply fault `end`) refuses
// connections and starts again on its own port. Meanwhile no other socket
// may take that port for its end of a connection, as the system does for
// any connection made while the port is free: the node could then not
// listen there again, and starting it would throw, ending a test or a soak
// that did not expect it (the generated fault schedules' two runs that
// ended in SIGABRT under load, each with a node ended or killed and started
// again).

#include "node/test_node.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

namespace YVO_FILE_ID {

using boost::asio::ip::tcp;

boost::system::error_code connect_to(boost::asio::io_context & context, const tcp::endpoint & where)
{
    tcp::socket socket{context};
    boost::system::error_code error;
    socket.connect(where, error);
    return error;
}

TEST(stopped_node_port, no_other_connection_takes_the_port_of_a_stopped_node)
{
    yvo::test_node::cluster nodes{{.nodes = 2}};
    boost::asio::io_context context;
    const tcp::endpoint stopped = nodes.endpoint(1);
    nodes.set_refusing(1, true);
    EXPECT_EQ(connect_to(context, stopped), boost::asio::error::connection_refused);

    // A connection to the other node whose end would lie on the stopped
    // node's port, as the system may give any connection a free port.
    tcp::socket taker{context};
    taker.open(tcp::v4());
    boost::system::error_code bound;
    taker.bind({stopped.address(), stopped.port()}, bound);
    if (!bound) taker.connect(nodes.endpoint(0), bound);
    EXPECT_EQ(bound, boost::asio::error::address_in_use) << "the stopped node keeps its port";

    EXPECT_NO_THROW(nodes.set_refusing(1, false));
    EXPECT_EQ(connect_to(context, stopped), boost::system::error_code{});
}

// Stopped and started again round after round, a node refuses connections
// while stopped and listens where it listened once started; stopping or
// starting it twice changes nothing.
TEST(stopped_node_port, a_node_started_again_listens_where_it_listened_and_stops_again)
{
    yvo::test_node::cluster nodes{{.nodes = 1}};
    boost::asio::io_context context;
    const tcp::endpoint where = nodes.endpoint(0);
    for (int round = 0; round < 3; ++round) {
        nodes.set_refusing(0, true);
        EXPECT_EQ(connect_to(context, where), boost::asio::error::connection_refused) << round;
        nodes.set_refusing(0, true);
        EXPECT_NO_THROW(nodes.set_refusing(0, false)) << round;
        EXPECT_NO_THROW(nodes.set_refusing(0, false)) << round;
        EXPECT_EQ(connect_to(context, where), boost::system::error_code{}) << round;
    }
}

} // namespace YVO_FILE_ID
