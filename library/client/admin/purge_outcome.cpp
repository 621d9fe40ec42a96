#include "client/admin/purge_outcome.hpp"

#include "client/admin/broadcast.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "network/endpoint.hpp"
#include "serialization/protocol/control/admin_messages.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string_view>

namespace yvo::client {

namespace {

node_purge_kind kind_of(const broadcast_answer & answer)
{
    if (!answer.outcome.code.failed()) return node_purge_kind::done;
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
// of `nodes`, with their codes' texts when `with_codes`; empty when there
// are none.
std::string named_nodes(const std::vector<node_purge> & nodes, bool with_codes)
{
    std::string listed;
    for (const auto & node : nodes) {
        listed += fmt::format("{}{}", listed.empty() ? "" : ", ", node.node);
        if (with_codes) listed += fmt::format(" ({})", error_string(node.code));
    }
    if (nodes.empty()) return {};
    return fmt::format("{} {}", nodes.size() == 1 ? "node" : "nodes", listed);
}

// The same of the nodes of `kind`; `count` receives how many there are.
std::string nodes_of(const std::vector<node_purge> & nodes, node_purge_kind kind, bool with_codes,
                     std::size_t & count)
{
    std::vector<node_purge> of_kind;
    std::ranges::copy_if(nodes, std::back_inserter(of_kind),
                         [&](const node_purge & node) { return node.kind == kind; });
    count = of_kind.size();
    return named_nodes(of_kind, with_codes);
}

// One clause of the purge's text for the nodes of `kind`: `lead`, the list,
// then `singular` or `plural` ("node A purged its entries"); empty when no
// node is of that kind.
std::string clause(const std::vector<node_purge> & nodes, node_purge_kind kind, std::string_view lead,
                   std::string_view singular, std::string_view plural)
{
    std::size_t count = 0;
    const auto listed =
        nodes_of(nodes, kind, kind != node_purge_kind::done && kind != node_purge_kind::abandoned, count);
    if (count == 0) return {};
    return fmt::format("{}{}{}", lead, listed, count == 1 ? singular : plural);
}

// `message` to every node of `ring`, and what each node did with it.
template <protocol::payload_message Message>
std::vector<node_purge> send_to_every_node(node_client_base & handle, const chord::map & ring,
                                           const Message & message, std::int64_t timeout_ms)
{
    const auto listed = ring.list_nodes();
    const auto properties = handle.properties().snapshot();
    broadcast_sender sender{handle};
    std::vector<node_purge> nodes;
    nodes.reserve(listed.size());
    const auto spread = sender.spread_requests(listed, message_label<Message>(), message, properties);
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

} // namespace

std::vector<node_purge> purge_every_node(node_client_base & handle, const chord::map & ring,
                                         std::int64_t timeout_ms)
{
    return send_to_every_node(handle, ring, protocol::control::purge_all{}, timeout_ms);
}

std::vector<node_purge> update_ranges_on_every_node(node_client_base & handle, const chord::map & ring,
                                                    bool stop, std::int64_t timeout_ms)
{
    return send_to_every_node(handle, ring, protocol::control::range_updater{stop}, timeout_ms);
}

yvo_error_t first_failure(const std::vector<node_purge> & nodes) noexcept
{
    for (const auto & node : nodes)
        if (node.kind != node_purge_kind::done) return node.code;
    return yvo_e_ok;
}

outcome judge_purge(const std::vector<node_purge> & nodes, const std::vector<node_purge> & restart)
{
    const auto is = [&](node_purge_kind kind) {
        return std::ranges::any_of(nodes, [&](const node_purge & node) { return node.kind == kind; });
    };
    const bool unknown =
        std::ranges::any_of(nodes, [](const node_purge & n) { return may_have_purged(n.kind); });
    const bool purged = is(node_purge_kind::done);
    if (!purged && !unknown) {
        // No node purged: the first node's own code, as for any failure that
        // changed nothing.
        for (const auto & node : nodes)
            if (node.kind != node_purge_kind::done) return outcome::not_done(node.code);
    }
    std::vector<node_purge> not_restarted;
    std::ranges::copy_if(restart, std::back_inserter(not_restarted),
                         [](const node_purge & node) { return node.kind != node_purge_kind::done; });
    const std::string restart_failed =
        not_restarted.empty()
            ? std::string{}
            : fmt::format(" Restarting migration and replication failed on {}: they may be left stopped "
                          "there; run the purge again to restart them.",
                          named_nodes(not_restarted, true));
    if (!unknown && !is(node_purge_kind::refused) && !is(node_purge_kind::not_reached)) {
        if (restart_failed.empty()) return outcome::done();
        return outcome::in_part(
            fmt::format("Purging the cluster: every node purged its entries.{}", restart_failed));
    }

    std::vector<std::string> clauses;
    for (auto text :
         {clause(nodes, node_purge_kind::done, "", " purged its entries", " purged their entries"),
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

outcome judge_failed_stop(const std::vector<node_purge> & stopped, const std::vector<node_purge> & restarted)
{
    // Each node whose migration and replication are left stopped, or may
    // be: with the restart's code where the restart is what failed, with
    // the stop's where the stop may still be on its way.
    std::vector<node_purge> left;
    std::vector<node_purge> stop_on_its_way;
    std::vector<node_purge> restart_failed;
    for (std::size_t i = 0; i < stopped.size(); ++i) {
        const node_purge & stop = stopped[i];
        if (!may_have_purged(stop.kind) && stop.kind != node_purge_kind::done) continue;
        // A stop sent and not answered may reach its node after the restart.
        if (stop.kind == node_purge_kind::lost || stop.kind == node_purge_kind::abandoned) {
            stop_on_its_way.push_back(stop);
            continue;
        }
        const node_purge restart = i < restarted.size()
                                       ? restarted[i]
                                       : node_purge{stop.node, node_purge_kind::not_reached, stop.code};
        if (restart.kind == node_purge_kind::done) continue;
        const bool sure = stop.kind == node_purge_kind::done && !may_have_purged(restart.kind);
        (sure ? left : restart_failed).push_back(restart);
    }
    if (left.empty() && stop_on_its_way.empty() && restart_failed.empty())
        return outcome::not_done(first_failure(stopped));

    std::vector<std::string> clauses;
    const auto add = [&](const std::vector<node_purge> & nodes, std::string_view lead,
                         std::string_view singular, std::string_view plural) {
        if (nodes.empty()) return;
        clauses.push_back(
            fmt::format("{}{}{}", lead, named_nodes(nodes, true), nodes.size() == 1 ? singular : plural));
    };
    add(left, "they are left stopped on ", ": its restart failed", ": their restarts failed");
    add(stop_on_its_way, "they may be left stopped on ",
        ": the stop reached it and its answer was lost, so it may come after the restart",
        ": the stop reached them and their answers were lost, so it may come after the restart");
    add(restart_failed, "they may be left stopped on ",
        ": the stop may have reached it, and its restart failed",
        ": the stop may have reached them, and their restarts failed");
    std::string known = fmt::format(
        "Purging the cluster: nothing was purged: stopping migration and replication failed ({}); ",
        error_string(first_failure(stopped)));
    for (std::size_t i = 0; i < clauses.size(); ++i)
        known += (i == 0 ? "" : "; ") + clauses[i];
    known += ". Run the purge again to restart them.";
    if (stop_on_its_way.empty() && restart_failed.empty()) return outcome::in_part(std::move(known));
    return outcome::may_have(std::move(known));
}

} // namespace yvo::client
