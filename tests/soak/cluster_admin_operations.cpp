// The calls of the cluster's and the nodes' administration that store no
// row and no entry, under the round's faults. The reads must answer the
// truth or fail: the progress figures sum what every node holds (set afresh
// before each call, so that an earlier answer played back shows), the
// endpoints are the ring's, a node's topology is centred on the node asked
// for, its status and configuration are documents. The maintenance
// commands (compaction, the trim of every entry, the synchronisation with
// the master, the cache's purge, the users' configuration, the memory's
// tidying and auto-compaction) change nothing the model holds: whatever
// they answer, the read back after the round finds the model.

#include "soak/operations.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <cstring>
#include <utility>

namespace yvo::soak {

namespace {

// An operation of `kind` about to run `statement`, noted as the call under
// way.
operation_result started(std::string kind, std::string statement)
{
    operation_result out;
    out.kind = std::move(kind);
    out.statement = std::move(statement);
    note_call(out.statement);
    return out;
}

// Sets each node's figure of the progress asked for to a fresh draw; their
// sum.
std::uint64_t set_progress(soak_context & context,
                           std::uint64_t test_node::admin_store::progress_figures::*figure)
{
    std::vector<std::uint64_t> drawn;
    for (std::size_t node = 0; node < context.nodes.size(); ++node)
        drawn.push_back(static_cast<std::uint64_t>(context.chance.between(0, 1'000'000)));
    std::uint64_t sum = 0;
    for (const auto d : drawn)
        sum += d;
    context.nodes.change_stores([&](test_node::stores & s) {
        for (std::size_t node = 0; node < drawn.size(); ++node)
            s.admin.at(node).with_contents(
                [&](test_node::admin_store::contents & c) { c.progress.*figure = drawn[node]; });
    });
    return sum;
}

operation_result progress_read(soak_context & context)
{
    using figures = test_node::admin_store::progress_figures;
    struct call
    {
        const char * name;
        std::uint64_t figures::*figure;
        yvo_error_t (*run)(yvo_handle_t, std::uint64_t *);
    };
    static const std::vector<call> calls = {
        {"yvo_trim_all_progress", &figures::trim, yvo_trim_all_progress},
        {"yvo_cluster_get_compact_progress", &figures::compact, yvo_cluster_get_compact_progress},
        {"yvo_cluster_get_sync_with_master_progress", &figures::sync,
         yvo_cluster_get_sync_with_master_progress},
    };
    const auto & chosen = context.chance.pick(calls);
    const std::uint64_t sum = set_progress(context, chosen.figure);
    auto out = started(chosen.name, fmt::format("{}() of a sum of {}", chosen.name, sum));
    std::uint64_t run = 0;
    out.reply = timed_call(context.handle, [&] { return chosen.run(context.handle, &run); });
    if (out.reply.code == yvo_e_ok && run != sum)
        out.problems.push_back(
            fmt::format("{} answered {}, the nodes hold {} together", chosen.name, run, sum));
    if (out.reply.code != yvo_e_ok && run > sum)
        out.problems.push_back(fmt::format("{} failed with {}, more than the {} the nodes hold together",
                                           chosen.name, run, sum));
    return out;
}

operation_result endpoints_read(soak_context & context)
{
    auto out = started("yvo_cluster_endpoints", "yvo_cluster_endpoints()");
    yvo_remote_node_t * endpoints = nullptr;
    std::uint64_t count = 0;
    out.reply =
        timed_call(context.handle, [&] { return yvo_cluster_endpoints(context.handle, &endpoints, &count); });
    if (out.reply.code != yvo_e_ok) return out;
    std::vector<std::string> listed;
    for (std::uint64_t k = 0; k < count; ++k)
        listed.push_back(fmt::format(
            "{}:{}", endpoints[k].address == nullptr ? "(none)" : endpoints[k].address, endpoints[k].port));
    yvo_release(context.handle, endpoints);
    std::vector<std::string> ring;
    for (std::size_t node = 0; node < context.nodes.size(); ++node)
        ring.push_back(node_uri(context, node));
    if (listed != ring)
        out.problems.push_back(fmt::format("yvo_cluster_endpoints listed [{}], the ring is [{}]",
                                           fmt::join(listed, " "), fmt::join(ring, " ")));
    return out;
}

operation_result node_document_read(soak_context & context)
{
    const auto roll = context.chance.below(3);
    const auto node = context.chance.below(context.nodes.size());
    const std::string address = node_uri(context, node);
    const char * kind = roll == 0 ? "yvo_node_status" : roll == 1 ? "yvo_node_config" : "yvo_node_topology";
    auto out = started(kind, fmt::format("{}({})", kind, address));
    const char * content = nullptr;
    std::size_t length = 0;
    out.reply = timed_call(context.handle, [&] {
        const char * uri = address.c_str();
        if (roll == 0) return yvo_node_status(context.handle, uri, &content, &length);
        if (roll == 1) return yvo_node_config(context.handle, uri, &content, &length);
        return yvo_node_topology(context.handle, uri, &content, &length);
    });
    if (out.reply.code != yvo_e_ok) {
        if (content != nullptr || length != 0)
            out.problems.push_back(fmt::format("{} failed and handed out a document", out.kind));
        return out;
    }
    const std::string text = content == nullptr ? std::string{} : std::string{content, length};
    if (content == nullptr || std::strlen(content) != length || !text.starts_with('{'))
        out.problems.push_back(fmt::format("{} handed out \"{}\", not a document of {} bytes", out.kind,
                                           text.substr(0, 80), length));
    const std::string centre = fmt::format("\"center\":{{\"reference\":");
    if (roll == 2) {
        const auto at = text.find(centre);
        const auto endpoint = fmt::format("\"endpoint\":\"{}\"", address);
        if (at == std::string::npos || text.find(endpoint, at) == std::string::npos ||
            text.find(endpoint, at) > text.find('}', at))
            out.problems.push_back(fmt::format("yvo_node_topology of {} is not centred on it: {}", address,
                                               text.substr(0, 200)));
    }
    if (content != nullptr) yvo_release(context.handle, content);
    return out;
}

operation_result stabilization_wait(soak_context & context)
{
    auto out = started("yvo_wait_for_stabilization", "yvo_wait_for_stabilization(1000 ms)");
    out.reply = timed_call(context.handle, [&] { return yvo_wait_for_stabilization(context.handle, 1000); });
    return out;
}

} // namespace

operation_result cluster_read(soak_context & context, std::uint64_t)
{
    const auto roll = context.chance.below(8);
    if (roll < 3) return progress_read(context);
    if (roll < 5) return node_document_read(context);
    if (roll < 7) return endpoints_read(context);
    return stabilization_wait(context);
}

operation_result maintenance(soak_context & context, std::uint64_t)
{
    struct call
    {
        const char * name;
        yvo_error_t (*run)(yvo_handle_t);
    };
    static const std::vector<call> calls = {
        {"yvo_cluster_compact", [](yvo_handle_t h) { return yvo_cluster_compact(h, nullptr); }},
        {"yvo_cluster_compact (prefix)",
         [](yvo_handle_t h) {
             const yvo_compact_params_t options{yvo_compact_prefix, "soak"};
             return yvo_cluster_compact(h, &options);
         }},
        {"yvo_cluster_compact (piecewise)",
         [](yvo_handle_t h) {
             const yvo_compact_params_t options{yvo_compact_piecewise, nullptr};
             return yvo_cluster_compact(h, &options);
         }},
        {"yvo_cluster_abort_compact", yvo_cluster_abort_compact},
        {"yvo_cluster_sync_with_master", yvo_cluster_sync_with_master},
        {"yvo_trim_all", [](yvo_handle_t h) { return yvo_trim_all(h, 0, 2000); }},
        {"yvo_abort_trim_all", yvo_abort_trim_all},
        {"yvo_purge_cache", [](yvo_handle_t h) { return yvo_purge_cache(h, 2000); }},
        {"yvo_cluster_reload_user_config", yvo_cluster_reload_user_config},
        {"yvo_option_cluster_tidy_memory", yvo_option_cluster_tidy_memory},
        {"yvo_option_cluster_enable_auto_compaction", yvo_option_cluster_enable_auto_compaction},
        {"yvo_option_cluster_disable_auto_compaction", yvo_option_cluster_disable_auto_compaction},
    };
    const auto & chosen = context.chance.pick(calls);
    auto out = started(chosen.name, fmt::format("{}()", chosen.name));
    out.reply = timed_call(context.handle, [&] { return chosen.run(context.handle); });
    return out;
}

} // namespace yvo::soak
