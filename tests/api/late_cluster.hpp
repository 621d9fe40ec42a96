#pragma once

// Two test nodes holding the table "late", which one node answers late, after
// the handles' time-out, for the tests of reads that meet their time-out;
// and the bound reader.h gives such a read.

#include "client/readers/late_read_retries.hpp"

#include "connected_cluster.hpp"
#include "hourly_table.hpp"
#include "support/time_bound.hpp"

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace yvo::api::test_support {

// Table "late": one int64 row an hour over two days, in hourly shards that
// both nodes own, read four shards a pass so that a read takes many passes.
// `stabilization_wait_ms`: the handle's wait for the ring to stabilise
// after a connection failure (0: none, the default).
struct late_cluster : connected_cluster
{
    static constexpr int timeout_ms = 1'000;
    // Longer than the time-out: every attempt of the node meets it.
    static constexpr std::chrono::milliseconds late{2'500};
    static constexpr std::int64_t base_s = 1'700'000'000;
    static constexpr std::size_t hours = 48;
    static constexpr yvo_ts_range_t whole{{base_s, 0},
                                          {base_s + static_cast<std::int64_t>(hours) * 3'600, 0}};

    explicit late_cluster(int wait = 0) : connected_cluster{2}, stabilization_wait_ms{wait}
    {
        set_waits(handle, wait);
        create_hourly_table(handle, "late", base_s, static_cast<std::int64_t>(hours));
        EXPECT_EQ(yvo_option_set_client_max_batch_load(handle, 4), yvo_e_ok);
        EXPECT_EQ(yvo_connect(fresh, nodes.uri().c_str()), yvo_e_ok);
        set_waits(fresh, wait);
    }

    // A second handle, connected, that has read no table's definition yet.
    open_handle fresh;

    static void set_waits(yvo_handle_t handle, int stabilization_wait_ms)
    {
        EXPECT_EQ(yvo_option_set_timeout(handle, timeout_ms), yvo_e_ok);
        EXPECT_EQ(yvo_option_set_stabilization_max_wait(handle, stabilization_wait_ms), yvo_e_ok);
    }

    // The handle's stabilization wait.
    int stabilization_wait_ms = 0;
    // How many replies the late node gives late.
    std::uint32_t times = 1'000;

    // Node `node` answers its next `times` replies to `message` (0: any)
    // late, after letting `answered` of them go as usual.
    void make_late(std::uint16_t message, std::uint32_t answered = 0, std::size_t node = 1)
    {
        nodes.change_faults([&](test_node::fault_switches & f) {
            f.nodes.at(node).reply = {test_node::fault::delay, times, late, message, answered};
        });
    }
    void make_timely()
    {
        nodes.change_faults([&](test_node::fault_switches & f) {
            for (auto & node : f.nodes)
                node.reply = {};
        });
    }

    // The requests holding `message` that node `node` served.
    std::size_t served(std::size_t node, std::uint16_t message) const
    {
        std::size_t count = 0;
        for (const auto & entry : nodes.requests())
            if (entry.node == node && (entry.message == message ||
                                       (!entry.carried.empty() && entry.carried.front().message == message)))
                ++count;
        return count;
    }
};

// Every retry's pause of a read sent again after each of its time-outs: the
// first, doubling.
inline std::chrono::milliseconds late_read_pauses()
{
    std::chrono::milliseconds pauses{0};
    for (int retry = 0; retry < client::late_read_retries; ++retry)
        pauses += client::late_read_first_pause * (1 << retry);
    return pauses;
}

// The bound of a read that meets `time_outs` time-outs (each attempt waits
// one for every node and batch at once) and `pauses` between its attempts:
// those, up to four times the read's own work (each attempt does it again),
// `timely` when its nodes answer in time in the same run, and a margin for
// the timers.
inline yvo::test::time_bound late_read_bound(int time_outs, std::chrono::milliseconds pauses,
                                             std::chrono::nanoseconds timely,
                                             std::chrono::milliseconds margin)
{
    return {.waits = std::chrono::milliseconds{late_cluster::timeout_ms * time_outs} + pauses,
            .waits_are = std::to_string(time_outs) + " time-outs and the pauses between the attempts",
            .baselines = {{4, timely, "the same read, the node in time"}},
            .margin = margin};
}

// What reader.h bounds a read by that its node leaves unanswered at every
// attempt, with a stabilization wait or without: its attempts' time-outs and
// the pauses between them.
inline yvo::test::time_bound reader_time_out_bound(std::chrono::nanoseconds timely)
{
    return late_read_bound(client::late_read_retries + 1, late_read_pauses(), timely,
                           std::chrono::milliseconds{700});
}

// A read timed on a cluster whose handles wait one time-out for the ring to
// stabilise: once with its node answering late at every attempt, once in
// time. `read(cluster, late)` prepares what it reads, makes the node late
// (make_late) when `late` says so, reads, and gives the read's code.
struct timed_late_read
{
    yvo_error_t code = yvo_e_ok;
    std::chrono::nanoseconds took{0};
    yvo_error_t timely_code = yvo_e_ok;
    std::chrono::nanoseconds timely{0};
};

template <typename Read> timed_late_read time_late_read(Read && read)
{
    timed_late_read out;
    {
        late_cluster c{late_cluster::timeout_ms};
        const auto start = std::chrono::steady_clock::now();
        out.timely_code = read(c, false);
        out.timely = std::chrono::steady_clock::now() - start;
    }
    late_cluster c{late_cluster::timeout_ms};
    const auto start = std::chrono::steady_clock::now();
    out.code = read(c, true);
    out.took = std::chrono::steady_clock::now() - start;
    c.make_timely();
    return out;
}

} // namespace yvo::api::test_support
