// Cost of a log call on the emitting thread: without a logger (the state of
// the connector service), below the logger's level, and queued.
#include "log/emit.hpp"
#include "log/logger.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace YVO_FILE_ID {

using namespace yvo::log;

void emit_without_logger(benchmark::State & state)
{
    for (auto _ : state)
        emit(level::error, "request {} failed: {}", 42, "timeout");
}
BENCHMARK(emit_without_logger);

void emit_below_level(benchmark::State & state)
{
    init_logger(level::warning, std::chrono::milliseconds{10});
    for (auto _ : state)
        emit(level::debug, "request {} failed: {}", 42, "timeout");
    release_logger();
}
BENCHMARK(emit_below_level);

// Every record is queued: the queue is drained, outside the timing, before
// the pool runs dry (the flush thread's period is too long to interfere).
void emit_queued(benchmark::State & state)
{
    init_logger(level::info, std::chrono::hours{1});
    std::size_t queued = 0;
    for (auto _ : state) {
        emit(level::error, "request {} failed: {}", 42, "timeout");
        if (++queued == 5000) {
            state.PauseTiming();
            flush();
            queued = 0;
            state.ResumeTiming();
        }
    }
    release_logger();
}
BENCHMARK(emit_queued);

// Records offered faster than a flush thread with no sink delivers them:
// most find the pool empty and are dropped, the cost the rate includes.
void emit_flooding(benchmark::State & state)
{
    // The loop's start and end wait for every thread, so one logger serves all.
    if (state.thread_index() == 0) init_logger(level::info, std::chrono::milliseconds{10});
    for (auto _ : state)
        emit(level::error, "request {} failed: {}", 42, "timeout");
    if (state.thread_index() == 0) release_logger();
}
BENCHMARK(emit_flooding)->Threads(1)->Threads(4);

} // namespace YVO_FILE_ID
