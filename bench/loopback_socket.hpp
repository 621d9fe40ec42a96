#pragma once

// The baseline of the loopback benchmarks, the same number of bytes through
// a plain loopback TCP connection to a reader that drains them, and the
// counters that set a measurement beside it.

#include <benchmark/benchmark.h>
#include <boost/asio.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace yvo::bench {

inline double plain_socket_seconds(std::size_t bytes)
{
    namespace asio = boost::asio;
    using clock_type = std::chrono::steady_clock;
    asio::io_context context;
    asio::ip::tcp::acceptor acceptor{context, {asio::ip::address_v4::loopback(), 0}};
    asio::ip::tcp::socket sender{context};
    sender.connect(acceptor.local_endpoint());
    asio::ip::tcp::socket receiver = acceptor.accept();
    std::vector<std::uint8_t> out(bytes, 7);
    const auto t0 = clock_type::now();
    std::thread drain{[&] {
        std::vector<std::uint8_t> in(1 << 20);
        std::size_t left = bytes;
        while (left > 0)
            left -= receiver.read_some(asio::buffer(in.data(), std::min(left, in.size())));
    }};
    asio::write(sender, asio::buffer(out));
    drain.join();
    return std::chrono::duration<double>(clock_type::now() - t0).count();
}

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
