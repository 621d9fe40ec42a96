#include "client/admin/purge_outcome.hpp"

#include "client/admin/broadcast.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "network/endpoint.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::client {

namespace {

node_purge_kind kind_of(const broadcast_answer & answer)
{
    if (!answer.outcome.code.failed()) return node_purge_kind::purged;
    if (answer.refused) return node_purge_kind::refused;
    if (request_never_applied(answer.outcome.error)) return node_purge_kind::not_reached;
    if (answer.outcome.error == yvo_e_invalid_reply) return node_purge_kind::unreadable;
    return node_purge_kind::lost;
}

bool may_have_purged(node_purge_kind kind) noexcept
{
    return kind == node_purge_kind::lost || kind == node_purge_kind::unreadable ||
           kind == node_purge_kind::abandoned;
}

// "node 127.0.0.1:1 (The operation timed out.)" or "nodes 127.0.0.1:1, 127.0.0.1:2"
// of the nodes of `kind`, with their codes' texts when `with_codes`; empty
// when there are none. `count` receives how many there are.
std::string nodes_of(const std::vector<node_purge> & nodes, node_purge_kind kind, bool with_codes,
                     std::size_t & count)
{
    std::string listed;
    count = 0;
    for (const auto & node : nodes) {
        if (node.kind != kind) continue;
        listed += fmt::format("{}{}", count == 0 ? "" : ", ", node.node);
        if (with_codes) listed += fmt::format(" ({})", error_string(node.code));
        ++count;
    }
    if (count == 0) return {};
    return fmt::format("{} {}", count == 1 ? "node" : "nodes", listed);
}

// One clause of the purge's text for the nodes of `kind`: `lead`, the list,
// then `singular` or `plural` ("node A purged its entries"); empty when no
// node is of that kind.
std::string clause(const std::vector<node_purge> & nodes, node_purge_kind kind, std::string_view lead,
                   std::string_view singular, std::string_view plural)
{
    std::size_t count = 0;
    const auto listed =
        nodes_of(nodes, kind, kind != node_purge_kind::purged && kind != node_purge_kind::abandoned, count);
    if (count == 0) return {};
    return fmt::format("{}{}{}", lead, listed, count == 1 ? singular : plural);
}

} // namespace

std::vector<node_purge> purge_every_node(node_client_base & handle, const chord::map & ring,
                                         std::int64_t timeout_ms)
{
    const auto listed = ring.list_nodes();
    const auto properties = handle.properties().snapshot();
    broadcast_sender sender{handle};
    std::vector<node_purge> nodes;
    nodes.reserve(listed.size());
    const auto spread = sender.spread_requests(listed, message_label<protocol::control::purge_all>(),
                                               protocol::control::purge_all{}, properties);
    if (spread.failed()) {
        // What was sent was abandoned; the node that could not be sent its
        // request and those after it were not reached.
        const yvo_error_t code = map_error(spread, yvo_e_origin_system_local);
        for (std::size_t i = 0; i < listed.size(); ++i)
            nodes.push_back({boost::asio::ip::to_string(listed[i].endpoint),
                             i < sender.sent() ? node_purge_kind::abandoned : node_purge_kind::not_reached,
                             code});
        return nodes;
    }
    for (const auto & answer : sender.wait_for_each_node(timeout_ms))
        nodes.push_back(
            {boost::asio::ip::to_string(answer.node.endpoint), kind_of(answer), answer.outcome.error});
    return nodes;
}

outcome judge_purge(const std::vector<node_purge> & nodes, yvo_error_t restarted)
{
    const auto is = [&](node_purge_kind kind) {
        return std::ranges::any_of(nodes, [&](const node_purge & node) { return node.kind == kind; });
    };
    const bool unknown =
        std::ranges::any_of(nodes, [](const node_purge & n) { return may_have_purged(n.kind); });
    const bool purged = is(node_purge_kind::purged);
    if (!purged && !unknown) {
        // No node purged: the first node's own code, as for any failure that
        // changed nothing.
        for (const auto & node : nodes)
            if (node.kind != node_purge_kind::purged) return outcome::not_done(node.code);
    }
    const std::string restart_failed =
        is_failure(restarted)
            ? fmt::format(" Restarting migration and replication failed ({}).", error_string(restarted))
            : std::string{};
    if (!unknown && !is(node_purge_kind::refused) && !is(node_purge_kind::not_reached)) {
        if (restart_failed.empty()) return outcome::done(restarted);
        return outcome::in_part(
            fmt::format("Purging the cluster: every node purged its entries.{}", restart_failed));
    }

    std::vector<std::string> clauses;
    for (auto text :
         {clause(nodes, node_purge_kind::purged, "", " purged its entries", " purged their entries"),
          clause(nodes, node_purge_kind::lost, "the request reached ",
                 "; its answer was lost: its entries may have been purged",
                 "; their answers were lost: their entries may have been purged"),
          clause(nodes, node_purge_kind::unreadable, "",
                 " gave an answer that cannot be read: its entries may have been purged",
                 " gave answers that cannot be read: their entries may have been purged"),
          clause(nodes, node_purge_kind::abandoned, "",
                 " was sent the request before the purge stopped: its entries may have been purged",
                 " were sent the request before the purge stopped: their entries may have been purged"),
          clause(nodes, node_purge_kind::refused, "", " refused it: its entries are kept",
                 " refused it: their entries are kept"),
          clause(nodes, node_purge_kind::not_reached, "", " was not reached: its entries are kept",
                 " were not reached: their entries are kept")})
        if (!text.empty()) clauses.push_back(std::move(text));
    std::string known = "Purging the cluster: ";
    for (std::size_t i = 0; i < clauses.size(); ++i)
        known += (i == 0 ? "" : "; ") + clauses[i];
    known += fmt::format(". Run the purge again to purge what is left.{}", restart_failed);
    return unknown ? outcome::may_have(std::move(known)) : outcome::in_part(std::move(known));
}

} // namespace yvo::client
