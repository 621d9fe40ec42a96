#pragma once

// A table whose time to live an earlier release changed while it held rows:
// that release set the time to live in the definition alone, the rows stayed
// in the buckets they were pushed into, and the rows pushed after went into
// the buckets the new time to live names. Each shard then lies under two
// names, and no move of the table ever started (it has no generation of
// moves, records/entries/bucket_names.hpp).

#include "connected_cluster.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace yvo::api::test_support {

// Sets the time to live of `table` to `ttl_s` seconds on the nodes alone, as
// such a change did: its buckets keep their names.
inline void set_ttl_without_moving(connected_cluster & c, const std::string & table, std::int64_t ttl_s)
{
    ASSERT_TRUE(c.nodes.tables().alter(table, [&](auto & definition) { definition.ttl = ttl_s; }));
}

} // namespace yvo::api::test_support
