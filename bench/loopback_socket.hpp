#pragma once

// The baseline of the loopback benchmarks, the same number of bytes through
// a plain loopback TCP connection to a reader that keeps or drains them, and
// the counters that set a measurement beside it.

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace yvo::bench {

inline double plain_socket_seconds(std::size_t bytes, std::vector<std::uint8_t> * kept = nullptr)
{
    namespace asio = boost::asio;
    using clock_type = std::chrono::steady_clock;
    // Reads as large as the transport's (1 MiB at most); with `kept`, into
    // one buffer of every byte, as a client keeps the whole reply it decodes,
    // otherwise into one 1 MiB buffer read over and over.
    constexpr std::size_t read_size = 1 << 20;
    std::vector<std::uint8_t> drained;
    std::vector<std::uint8_t> & in = kept != nullptr ? *kept : drained;
    in.resize(kept != nullptr ? bytes : read_size);
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
    asio::ip::tcp::socket sender{context};
    sender.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket receiver = acceptor.accept();
    std::vector<std::uint8_t> out(bytes, 7);
    const auto t0 = clock_type::now();
    std::thread drain{[&] {
        std::size_t got = 0;
        while (got < bytes) {
            std::uint8_t * at = kept != nullptr ? in.data() + got : in.data();
            got += receiver.read_some(asio::buffer(at, std::min(bytes - got, read_size)));
        }
    }};
    asio::write(sender, asio::buffer(out));
    drain.join();
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

// Both plain receivers of a read's reply, summed over a benchmark's
// iterations: the one that keeps every byte (the baseline the client's
// ratio is taken to) and the one that only drains them (shown beside).
struct reply_baselines
{
    void run(std::size_t bytes)
    {
        kept_seconds += plain_socket_seconds(bytes, &landing);
        drained_seconds += plain_socket_seconds(bytes);
    }
    // A first round outside the sums: it maps the kept buffer's pages.
    void warm_up(std::size_t bytes)
    {
        run(bytes);
        kept_seconds = drained_seconds = 0;
    }
    void report_drained(benchmark::State & state, double seconds) const
    {
        state.counters["ratio_to_drain"] = drained_seconds / seconds;
    }

    std::vector<std::uint8_t> landing;
    double kept_seconds = 0;
    double drained_seconds = 0;
};

// Rows/s and MB/s of `rows` rows and `bytes` bytes per iteration, the
// baseline's MB/s for the same bytes, and the ratio of the two times.
inline void report(benchmark::State & state, std::size_t rows, double seconds, double baseline_seconds,
                   std::size_t bytes)
{
    const double n = static_cast<double>(state.iterations());
    state.counters["rows_per_s"] = n * static_cast<double>(rows) / seconds;
    state.counters["MB_per_s"] = n * static_cast<double>(bytes) / seconds / 1e6;
    state.counters["baseline_MB_per_s"] = n * static_cast<double>(bytes) / baseline_seconds / 1e6;
    state.counters["ratio_to_baseline"] = baseline_seconds / seconds;
}

} // namespace yvo::bench
