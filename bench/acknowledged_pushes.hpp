#pragma once

// From now on the test nodes acknowledge every batch push at once with a
// prepared answer, without reading or storing it: a benchmark then times the
// client's side of a push, not the nodes' decoding and storage.

#include "node/test_node.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <string>

namespace yvo::bench {

inline void acknowledge_pushes(test_node::cluster & nodes)
{
    for (const auto number : {protocol::ts::batch_push::number, protocol::ts::batch_push_truncate::number,
                              protocol::ts::batch_push_async::number})
        nodes.set_replay(number, {std::string{}});
}

} // namespace yvo::bench
