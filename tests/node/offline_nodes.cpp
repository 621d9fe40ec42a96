#include "node/offline_nodes.hpp"

#include "node/answers/answer_table.hpp"

namespace yvo::test_node {

offline_nodes::offline_nodes(std::size_t count) : data_{count}
{
    data_.shared_ring.nodes.resize(count);
    data_.shared_ring.away.assign(count, false);
    faults_.nodes.resize(count);
}

chord::chord_carrier_reply
offline_nodes::answer(std::size_t node, const chord::chord_carrier_request & request, std::string & content)
{
    const std::lock_guard lock{mutex_};
    answer_context context{node, data_.shared_ring.nodes.at(node), data_, faults_.nodes.at(node), content};
    auto reply = answer_carrier(all_answers(), request, context);
    // The caller lays the contents out itself; no view of `content` stays behind.
    reply.result.content_buffers.clear();
    return reply;
}

} // namespace yvo::test_node
