#include "soak/tag_fault_rounds.hpp"

#include "api/live_handle.hpp"
#include "serialization/protocol/entry_messages.hpp"
#include "serialization/protocol/tag_messages.hpp"

#include <cerrno>
#include <chrono>
#include <thread>

namespace yvo::soak {

namespace {

using test_node::carried_fault;
using test_node::fault;

// Each of one or two nodes drawn apart, with its fault when the run does
// not leave it out.
template <typename Draw>
fault_round faults_on_nodes(random_source & chance, std::size_t node_count,
                            const std::vector<std::string> & without, Draw && draw)
{
    fault_round round;
    const std::size_t count = chance.chance(30) ? 2 : 1;
    const std::size_t first = chance.below(node_count);
    for (std::size_t k = 0; k < count; ++k) {
        node_fault f = draw((first + k) % node_count);
        if (!left_out(f, without)) round.faults.push_back(std::move(f));
    }
    return round;
}

// The requests of the tag changes outside a transaction.
const std::vector<std::uint16_t> tag_list_messages = {
    protocol::common::remove_by_affix::number,
    protocol::tag::leaf_insert::number,
    protocol::placeholder::put::number,
    protocol::common::remove::number,
};

} // namespace

fault_round missed_rollback_round(random_source & chance, std::size_t node_count,
                                  const std::vector<std::string> & without)
{
    auto round = faults_on_nodes(chance, node_count, without, [&](std::size_t node) {
        node_fault f;
        f.node = node;
        f.what = node_fault::kind::reply;
        f.reply.kind = fault::end;
        f.reply.times = 1;
        f.reply.message = protocol::common::set_transaction_state::number;
        return f;
    });
    if (!round.faults.empty()) round.operations = {"tags", "create-table-tags", "remove"};
    return round;
}

fault_round lost_tag_list_round(random_source & chance, std::size_t node_count, int call_timeout_ms,
                                const std::vector<std::string> & without)
{
    auto round = faults_on_nodes(chance, node_count, without, [&](std::size_t node) {
        node_fault f;
        f.node = node;
        const auto message = chance.pick(tag_list_messages);
        const auto roll = chance.below(10);
        if (roll < 6) {
            f.what = node_fault::kind::reply;
            f.reply.kind =
                chance.pick(std::vector<fault>{fault::drop, fault::wrong_reply, fault::delay, fault::end,
                                               fault::close_mid_frame, fault::short_reply});
            f.reply.times = f.reply.kind == fault::end ? 1 : static_cast<std::uint32_t>(chance.between(1, 2));
            if (f.reply.kind == fault::delay)
                f.reply.delay = std::chrono::milliseconds{call_timeout_ms * 3 / 2};
            f.reply.message = message;
        } else {
            f.what = node_fault::kind::carried;
            f.carried.kind = roll < 8 ? carried_fault::status : carried_fault::extra_byte;
            f.carried.times = static_cast<std::uint32_t>(chance.between(1, 2));
            if (f.carried.kind == carried_fault::status)
                f.carried.status = {chance.chance(50) ? EIO : EACCES, boost::system::generic_category()};
            f.carried.message = message;
        }
        return f;
    });
    if (!round.faults.empty()) round.operations = {"tag-lists"};
    return round;
}

bool settle_kept_rollbacks(yvo_handle_t handle, int limit_ms)
{
    auto * client = api::live_client(handle);
    if (client == nullptr) return true;
    auto & kept = client->rollbacks();
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds{limit_ms};
    while (!kept.empty()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        // Any call of the handle sends them first.
        int ignored = 0;
        (void)yvo_option_get_timeout(handle, &ignored);
        if (!kept.empty()) std::this_thread::sleep_for(std::chrono::milliseconds{100});
    }
    return true;
}

} // namespace yvo::soak
