// The calls that ask one node to act: yvo_node_stop and
// yvo_node_interrupt_partition, under the round's faults. A stop answered
// as done leaves the node out of the ring, serving nothing, until the soak
// brings it back (at once, so that the round's other operations find the
// ring whole; the read back after the round then finds nothing it held
// lost); a plain failure leaves it serving. An interrupt reaches the node
// once when answered as done, never when a plain failure says nothing was
// done, at most once otherwise.

#include "soak/operations.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>

namespace yvo::soak {

namespace {

bool stopped(soak_context & context, std::size_t node)
{
    bool away = false;
    context.nodes.change_stores([&](test_node::stores & data) { away = !data.shared_ring.present(node); });
    return away;
}

std::size_t interrupts_received(soak_context & context, std::size_t node, std::int16_t partition,
                                std::uint64_t argument)
{
    std::size_t count = 0;
    context.nodes.change_stores([&](test_node::stores & data) {
        data.admin.at(node).with_contents([&](test_node::admin_store::contents & store) {
            count = static_cast<std::size_t>(
                std::ranges::count(store.interrupts, std::pair{partition, argument}));
        });
    });
    return count;
}

} // namespace

void start_stopped_nodes(soak_context & context)
{
    for (std::size_t node = 0; node < context.nodes.size(); ++node)
        if (stopped(context, node)) context.nodes.set_away(node, false);
}

operation_result node_stop(soak_context & context, std::uint64_t number)
{
    const std::size_t node = context.chance.below(context.nodes.size());
    const std::string uri = node_uri(context, node);
    const std::string reason = fmt::format("soak operation {}", number);
    operation_result out;
    out.kind = "yvo_node_stop";
    out.statement = fmt::format("yvo_node_stop({}, '{}') of node {}", uri, reason, node);
    note_call(out.statement);
    out.reply = timed_call(context.handle,
                           [&] { return yvo_node_stop(context.handle, uri.c_str(), reason.c_str()); });
    out.claimed = entry_claim(out.reply.code);
    const bool away = stopped(context, node);
    if (out.claimed == outcome::applied && !away)
        out.problems.push_back(
            fmt::format("yvo_node_stop answered 0x{:08X} and node {} still serves", out.reply.code, node));
    if (out.claimed == outcome::not_applied && away)
        out.problems.push_back(fmt::format("yvo_node_stop answered 0x{:08X} \"{}\", which says nothing was "
                                           "done, and node {} stopped",
                                           out.reply.code, out.reply.message, node));
    if (out.claimed == outcome::applied) {
        const char * text = nullptr;
        std::size_t length = 0;
        note_call("the topology of the node stopped");
        const yvo_error_t asked = yvo_node_topology(context.handle, uri.c_str(), &text, &length);
        if (asked == yvo_e_ok) {
            out.problems.push_back(
                fmt::format("node {} answered yvo_node_topology after yvo_node_stop answered 0x{:08X}: {}",
                            node, out.reply.code, std::string{text, length}));
            yvo_release(context.handle, text);
        }
    }
    start_stopped_nodes(context);
    return out;
}

operation_result node_interrupt(soak_context & context, std::uint64_t number)
{
    const std::size_t node = context.chance.below(context.nodes.size());
    const std::string uri = node_uri(context, node);
    const auto partition = static_cast<std::int16_t>(context.chance.between(-2, 300));
    // The operation's number in it: no other interrupt carries the same one.
    const std::uint64_t argument =
        number * 1'000'000 + static_cast<std::uint64_t>(context.chance.between(0, 999'999));
    operation_result out;
    out.kind = "yvo_node_interrupt_partition";
    out.statement =
        fmt::format("yvo_node_interrupt_partition({}, {}, {}) of node {}", uri, partition, argument, node);
    note_call(out.statement);
    out.reply = timed_call(context.handle, [&] {
        return yvo_node_interrupt_partition(context.handle, uri.c_str(), partition, argument);
    });
    out.claimed = entry_claim(out.reply.code);
    const std::size_t received = interrupts_received(context, node, partition, argument);
    const bool wrong = received > 1 || (out.claimed == outcome::applied && received != 1) ||
                       (out.claimed == outcome::not_applied && received != 0);
    if (wrong)
        out.problems.push_back(
            fmt::format("yvo_node_interrupt_partition answered 0x{:08X} \"{}\" and node {} "
                        "received the interrupt {} times",
                        out.reply.code, out.reply.message, node, received));
    return out;
}

} // namespace yvo::soak
