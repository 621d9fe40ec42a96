#include "soak/clients/move_end_faults.hpp"

#include "soak/clients/round_judge.hpp"
#include "soak/clients/round_plan.hpp"
#include "soak/clients/step_run.hpp"
#include "soak/random.hpp"

#include "serialization/protocol/common/removal_messages.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/ts/alter_table.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace yvo::soak {

namespace {

using test_node::fault;

// Only the marker's removal and its making carry these messages in a round
// (the writers' finishing of a move makes and removes the same marker):
// set on every node, they meet the node that holds the marker.
constexpr std::uint16_t marker_removal = protocol::common::remove_if::number;
constexpr std::uint16_t marker_making = protocol::blob::put::number;

node_fault reply_fault_on(std::size_t node, fault kind, std::uint16_t message, std::uint32_t skip = 0)
{
    node_fault f;
    f.node = node;
    f.what = node_fault::kind::reply;
    f.reply.kind = kind;
    f.reply.times = 1;
    f.reply.message = message;
    f.reply.skip = skip;
    return f;
}

bool freezes(const node_fault & f)
{
    return f.what == node_fault::kind::reply && f.reply.kind == fault::freeze;
}

} // namespace

void draw_move_end_faults(std::uint64_t seed, std::size_t nodes, round_plan & plan)
{
    random_source chance{(seed ^ 0x3C6EF372FE94F82Bull) * 0x9E3779B97F4A7C15ull + plan.round};
    if (!plan.faults.faults.empty() || !chance.chance(60)) return;
    auto & faults = plan.faults.faults;
    const auto on_every_node = [&](fault kind, std::uint16_t message) {
        for (std::size_t n = 0; n < nodes; ++n)
            faults.push_back(reply_fault_on(n, kind, message));
    };
    switch (chance.below(4)) {
    case 0:
        on_every_node(fault::freeze, marker_removal);
        break;
    case 1:
        on_every_node(fault::end, marker_removal);
        break;
    case 2:
        on_every_node(fault::end, marker_making);
        break;
    default:
        // An emptied bucket's removal: the marker's node or another.
        faults.push_back(reply_fault_on(chance.below(nodes), fault::end, protocol::ts::nuke_bucket::number,
                                        static_cast<std::uint32_t>(chance.below(3))));
        break;
    }
}

freeze_lifter::freeze_lifter(test_node::cluster & nodes, const round_plan & plan,
                             std::chrono::milliseconds hold)
    : nodes_{nodes}
{
    if (std::ranges::any_of(plan.faults.faults, freezes))
        thread_ = std::thread{[this, hold] { watch(hold); }};
}

freeze_lifter::~freeze_lifter()
{
    (void)stop();
}

void freeze_lifter::watch(std::chrono::milliseconds hold)
{
    const auto frozen = [&] {
        bool any = false;
        nodes_.change_faults([&](test_node::fault_switches & f) {
            for (const auto & node : f.nodes)
                any = any || node.silent;
        });
        return any;
    };
    while (!stopping_.load() && !frozen())
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    if (stopping_.load()) return;
    window_.from_ns = steady_ns();
    const auto until = std::chrono::steady_clock::now() + hold;
    while (!stopping_.load() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds{2});
    nodes_.change_faults([](test_node::fault_switches & f) {
        for (auto & node : f.nodes) {
            node.silent = false;
            if (node.reply.kind == fault::freeze) node.reply = {};
        }
    });
    window_.until_ns = steady_ns();
}

freeze_window freeze_lifter::stop()
{
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    // Still frozen when the round's clients ended: the faults' end resumes it.
    if (window_.from_ns != 0 && window_.until_ns == 0) window_.until_ns = steady_ns();
    return window_;
}

void beside_freeze(const freeze_window & freeze, std::int64_t started, std::int64_t & ended,
                   outcome & claimed)
{
    if (freeze.from_ns == 0 || ended < freeze.from_ns || started > freeze.until_ns) return;
    ended = std::max(ended, freeze.until_ns);
    if (claimed == outcome::not_applied) claimed = outcome::unknown;
}

bool every_change_answered_0(const round_answers & answers)
{
    return std::ranges::all_of(answers.changes,
                               [](const change_answer & c) { return c.answer.code == yvo_e_ok; });
}

std::optional<std::string> marker_behind_successes(const round_answers & answers)
{
    if (!every_change_answered_0(answers)) return std::nullopt;
    const std::pair<const char *, const step_answer *> held[] = {
        {"a fresh handle's bulk read once the faults ended", &answers.fresh_read},
        {"the change run again", &answers.settle_held}};
    for (const auto & [who, answer] : held) {
        if (answer->ended_ns == 0) continue;
        if (const auto seconds = marker_taken_over_in_s(answer->message); seconds && *seconds > 0)
            return fmt::format("every change answered 0, yet a mover's marker held the table once the faults "
                               "ended: {} was refused, for {} s ({})",
                               who, *seconds, answer->message);
    }
    return std::nullopt;
}

} // namespace yvo::soak
