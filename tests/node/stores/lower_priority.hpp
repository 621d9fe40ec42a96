#pragma once

// Work of a long read (a table of millions of rows counted, grouped or read
// whole) runs on a thread of its own of a lower priority than the node's
// connections, and the connection's thread waits for it: where the node's
// cores are all busy, the calls of a fixed size (a push, an INSERT, the read
// of a range) are answered first and the long reads take what is left, as a
// cluster's node keeps its short requests ahead of its scans. The thread is
// made for the read and goes with it: a few tens of microseconds beside a
// read of tens of milliseconds or more, and no thread waits idle.

#include <functional>

namespace yvo::test_node {

// Runs `work` there and waits for it; what it throws is thrown here.
void run_at_lower_priority(const std::function<void()> & work);

} // namespace yvo::test_node
