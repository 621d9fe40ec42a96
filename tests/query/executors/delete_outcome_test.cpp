// The answer of a DELETE from what each node answered, without a cluster.
// A DELETE sent again (a change of the table's time to live met it) names a
// node that carried out an earlier sending as one that removed its rows,
// whatever it answered the later one: never as one that refused them and
// removed them at once, and never leaves the list of nodes that removed
// them empty.

#include "query/executors/delete_outcome.hpp"

#include "errors/error_string.hpp"

#include <gtest/gtest.h>

#include <boost/asio/ip/address.hpp>

#include <string>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo;
using namespace yvo::query;
using client::node_outcome;
using client::node_report;

// Nodes 1, 2 and 3 on ports 2001, 2002 and 2003 of the loopback address.
chord::node_info node(std::uint64_t id)
{
    return {yvo::id{id, 0, 0, 0},
            {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(2000 + id)}};
}

chord::map three_nodes()
{
    chord::map ring;
    for (std::uint64_t k = 1; k <= 3; ++k)
        ring.insert_or_replace({node(k == 1 ? 3 : k - 1), node(k), node(k == 3 ? 1 : k + 1)});
    return ring;
}

std::string text_of(yvo_error_t code)
{
    return client::error_string(code);
}

const std::string sent_again_tail =
    " carried the removal out, then did not take it sent again once a change of the table's time to live had "
    "moved rows meanwhile: rows the change moved there may be kept. Running the statement again once the "
    "change is done is safe.";

struct outcome_case
{
    const char * what;
    std::vector<node_report> reports;
    // The nodes that carried out an earlier sending.
    std::vector<std::uint64_t> removed_before;
    yvo_error_t code;
    std::vector<std::string> messages;
};

std::vector<outcome_case> cases()
{
    const yvo_error_t refusal = yvo_e_internal_remote;
    const yvo_error_t unreached = yvo_e_connection_refused;
    const std::string refused_text = text_of(refusal);
    const std::string unreached_text = text_of(unreached);
    const auto report = [](std::uint64_t id, node_outcome outcome, yvo_error_t error = yvo_e_ok) {
        return node_report{node(id).reference, outcome, error};
    };
    return {
        {"the one node removed its rows, then refused the removal sent again",
         {report(1, node_outcome::refused, refusal)},
         {1},
         yvo_e_partial_failure,
         {"Deleting from table 'tx': node 127.0.0.1:2001 deleted its rows.",
          "Node 127.0.0.1:2001 (" + refused_text + ")" + sent_again_tail}},
        {"the one node removed its rows, then was not reached by the removal sent again",
         {report(1, node_outcome::unanswered, unreached)},
         {1},
         yvo_e_partial_failure,
         {"Deleting from table 'tx': node 127.0.0.1:2001 deleted its rows.",
          "Node 127.0.0.1:2001 (" + unreached_text + ")" + sent_again_tail}},
        {"one node removed its rows before refusing them sent again, another removed them now",
         {report(1, node_outcome::refused, refusal), report(2, node_outcome::done)},
         {1, 2},
         yvo_e_partial_failure,
         {"Deleting from table 'tx': node 127.0.0.1:2001, 127.0.0.1:2002 deleted its rows.",
          "Node 127.0.0.1:2001 (" + refused_text + ")" + sent_again_tail}},
        {"one node removed its rows before refusing them sent again, another refused both sendings",
         {report(1, node_outcome::refused, refusal), report(2, node_outcome::refused, refusal),
          report(3, node_outcome::done)},
         {1, 3},
         yvo_e_partial_failure,
         {"Deleting from table 'tx': node 127.0.0.1:2001, 127.0.0.1:2003 deleted its rows; node "
          "127.0.0.1:2002 (" +
              refused_text + ") refused it: its rows are kept.",
          "Node 127.0.0.1:2001 (" + refused_text + ")" + sent_again_tail}},
        {"a node that refused the one sending keeps its rows",
         {report(1, node_outcome::refused, refusal), report(2, node_outcome::done)},
         {},
         yvo_e_partial_failure,
         {"Deleting from table 'tx': node 127.0.0.1:2002 deleted its rows; node 127.0.0.1:2001 (" +
          refused_text + ") refused it: its rows are kept."}},
        {"every node refused the one sending",
         {report(1, node_outcome::refused, refusal), report(2, node_outcome::refused, refusal)},
         {},
         refusal,
         {"Could not delete from table 'tx'."}},
    };
}

TEST(delete_outcome, a_node_that_carried_out_an_earlier_sending_is_told_as_having_removed_its_rows)
{
    const chord::map ring = three_nodes();
    for (const auto & one : cases()) {
        SCOPED_TRACE(one.what);
        std::vector<yvo::id> removed_before;
        for (const std::uint64_t id : one.removed_before)
            removed_before.push_back(node(id).reference);
        error_trace trace;
        const yvo_error_t code = report_delete_outcome(one.reports, ring, delete_wording("tx"),
                                                       yvo_e_internal_remote, trace, removed_before);
        EXPECT_EQ(code, one.code);
        EXPECT_EQ(trace.messages, one.messages);
    }
}

} // namespace YVO_FILE_ID
