#include "client/requests/commit_note.hpp"

#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "network/endpoint.hpp"

#include <fmt/format.h>

namespace yvo::client {

namespace {

// "node 127.0.0.1:2836 (The node closed the connection.)"; "every node of
// the transaction (...)" for a note that names none.
std::string unconfirmed_node_text(const unconfirmed_commit & node)
{
    if (node.node.endpoint.port() == 0)
        return fmt::format("every node of the transaction ({})", error_string(node.error));
    return fmt::format("node {} ({})", boost::asio::ip::to_string(node.node.endpoint),
                       error_string(node.error));
}

} // namespace

std::string unconfirmed_nodes_text(const unconfirmed_commits & unconfirmed)
{
    std::string nodes;
    for (const auto & node : unconfirmed) {
        if (!nodes.empty()) nodes += ", ";
        nodes += unconfirmed_node_text(node);
    }
    return nodes;
}

std::string describe_unconfirmed_commit(const unconfirmed_commits & unconfirmed, bool decided)
{
    const std::string nodes = unconfirmed_nodes_text(unconfirmed);
    bool answered_with_failure = false;
    for (const auto & node : unconfirmed)
        answered_with_failure = answered_with_failure || error_origin(node.error) != yvo_e_origin_connection;
    const bool one = unconfirmed.size() == 1;
    if (!decided)
        return fmt::format(
            "The commit was sent to the transaction's only participant, {}, which has not confirmed it: "
            "the changes may have been applied. The statement must not be run again.",
            nodes);
    // A node that answered the commit with its own failure will not apply it
    // by itself when it answers; one that did not answer will.
    const char * when = answered_with_failure ? "the transaction is decided and must be committed there"
                        : one                 ? "it applies the commit when it answers"
                                              : "they apply the commit when they answer";
    return fmt::format(
        "Every node prepared the transaction and the commit was sent to all of them; {} {} not "
        "confirmed it: {}. The statement must not be run again.",
        nodes, one ? "has" : "have", when);
}

std::string describe_unconfirmed_rollback(const unconfirmed_commits & unconfirmed, yvo_error_t error)
{
    const bool one = unconfirmed.size() == 1;
    // The handle keeps the rollback and sends it again (rollback_ledger.hpp);
    // a node it reaches late leaves what a later write changed since.
    return fmt::format("The changes failed ({}) and were rolled back, but {} {} not confirmed the rollback: "
                       "{} part of the changes may stand. The handle sends the rollback again at its next "
                       "calls; when it reaches {}, it takes back only what no later write has changed. Read "
                       "the entries before making the call again.",
                       error_string(error), unconfirmed_nodes_text(unconfirmed), one ? "has" : "have",
                       one ? "its" : "their", one ? "the node" : "those nodes");
}

} // namespace yvo::client
