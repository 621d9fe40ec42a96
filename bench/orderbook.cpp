// The Coinbase execution engine over 10 M synthetic order events, beside the
// same events applied to a boost::unordered_flat_map index and a std::set
// book without best-price history; and the engine state codec of a 1 M-order
// book beside a memcpy of as many bytes (the restore also beside the index
// it rebuilds, filled by hand). Each pair runs on the same data in
// the same iteration; "ratio" is subject time over baseline time, "speed" the
// baseline over the subject (the engine's goal: at least 0.6).

#include "query/finance/coinbase_engine.hpp"
#include "side_by_side.hpp"

#include "util/side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <boost/functional/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <array>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace {

using namespace yvo::finance;
using namespace yvo::finance::coinbase;

constexpr std::uint64_t event_count = 10'000'000;
// Each order is opened and done this many events later: about 100 000 rest.
constexpr std::uint64_t lifetime = 200'002;

std::uint64_t mix(std::uint64_t x) noexcept
{
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
}

boost::uuids::uuid id_of(std::uint64_t n) noexcept
{
    boost::uuids::uuid id{};
    std::memcpy(id.data, &n, sizeof n);
    return id;
}

// Event k: two opens, then two dones of the opens made `lifetime` events ago.
order_record event(std::uint64_t k) noexcept
{
    order_record r;
    r.timestamp = {1'700'000'000 + static_cast<std::int64_t>(k / 1000), static_cast<std::int64_t>(k % 1000)};
    r.sequence = k + 1;
    const bool opening = k % 4 < 2;
    const std::uint64_t order = opening ? k : k - lifetime;
    const std::uint64_t h = mix(order);
    r.order_id = id_of(order);
    r.side = h & 1 ? order_side::buy : order_side::sell;
    r.price = 1000.0 + static_cast<double>((h >> 8) % 2000) / 100.0;
    r.size = 1.0 + static_cast<double>((h >> 24) % 10);
    r.type = opening || k < lifetime ? order_event_type::open : order_event_type::done;
    r.reason = order_reason::canceled;
    return r;
}

struct plain_book
{
    struct resting
    {
        double price;
        std::uint64_t sequence;
        boost::uuids::uuid id;
        bool operator<(const resting & o) const noexcept
        {
            return price != o.price ? price < o.price : sequence != o.sequence ? sequence < o.sequence : id < o.id;
        }
    };
    using book = std::set<resting>;
    book bids, asks;
    boost::unordered_flat_map<boost::uuids::uuid, book::iterator, boost::hash<boost::uuids::uuid>> index;

    void apply(const order_record & r)
    {
        book & side = r.side == order_side::buy ? bids : asks;
        if (r.type == order_event_type::open) {
            if (index.contains(r.order_id)) return;
            index.emplace(r.order_id, side.insert({r.price, r.sequence, r.order_id}).first);
        } else if (const auto at = index.find(r.order_id); at != index.end()) {
            side.erase(at->second);
            index.erase(at);
        }
    }
};

void engine_over_events(benchmark::State & state)
{
    yvo::bench::side_by_side(
        state,
        [] {
            auto engine = std::make_unique<execution_engine>();
            for (std::uint64_t k = 0; k < event_count; ++k) engine->run_order(event(k));
            return engine->size().first + engine->size().second;
        },
        [] {
            auto book = std::make_unique<plain_book>();
            book->index.reserve(200'000);
            for (std::uint64_t k = 0; k < event_count; ++k) book->apply(event(k));
            return book->index.size();
        });
    state.counters["speed"] = 1.0 / state.counters["ratio"];
    state.counters["events"] = static_cast<double>(event_count);
}
BENCHMARK(engine_over_events)->Unit(benchmark::kMillisecond)->Iterations(2);

// A book of 1 M resting orders (the opens of the event stream) and its blob.
struct million_order_book
{
    execution_engine engine;
    std::vector<std::uint8_t> blob;

    million_order_book()
    {
        engine.reserve(600'000, 600'000);
        for (std::uint64_t k = 0; k < 1'000'000; ++k) {
            order_record r = event(4 * (k / 2) + k % 2);
            r.order_id = id_of(k);
            r.sequence = k + 1;
            engine.run_order(r);
        }
        (void)engine.serialize_state([&](yvo::slice bytes) {
            blob.assign(bytes.begin(), bytes.end());
            return boost::system::error_code{};
        });
    }
};

void state_codec_of_a_million_orders(benchmark::State & state)
{
    const million_order_book book;
    const execution_engine & engine = book.engine;
    const std::vector<std::uint8_t> & blob = book.blob;
    std::vector<std::uint8_t> copy(blob.size());
    yvo::bench::side_by_side(
        state,
        [&] {
            std::size_t written = 0;
            (void)engine.serialize_state([&](yvo::slice bytes) {
                written = bytes.size();
                return boost::system::error_code{};
            });
            return written;
        },
        [&] {
            std::memcpy(copy.data(), blob.data(), blob.size());
            return copy[copy.size() / 2];
        });
    state.counters["blob_mb"] = static_cast<double>(blob.size()) / 1e6;
    state.counters["orders"] = static_cast<double>(engine.size().first + engine.size().second);
}
BENCHMARK(state_codec_of_a_million_orders)->Unit(benchmark::kMillisecond)->Iterations(5);

// Besides the memcpy, the counter "index_floor_ms": both sides' orders put
// into two tables of the index's own type, one thread a side, warm, in the
// blob's order, each insertion at a random place of a table larger than the
// caches. A restore rebuilds such an index (and the priority sets besides),
// putting the orders in in the order of the table's slots instead;
// "over_floor" is the restore's time over that plain fill.
void state_restore_of_a_million_orders(benchmark::State & state)
{
    const million_order_book book;
    const std::vector<std::uint8_t> & blob = book.blob;
    std::vector<std::uint8_t> copy(blob.size());
    // The very table type a side's index is, filled one insertion at a time.
    using order_set = yvo::finance::coinbase::order_map<order_side::buy>::index_type;
    std::array<std::vector<referenced_order>, 2> sides;
    for (const auto & o : book.engine.bids().orders())
        sides[0].push_back(o);
    for (const auto & o : book.engine.asks().orders())
        sides[1].push_back(o);
    std::array<order_set, 2> floors;
    const auto fill_floor = [&] {
        yvo::util::run_side_by_side(2, [&](std::size_t k) {
            floors[k].clear();
            floors[k].reserve(sides[k].size());
            for (const auto & o : sides[k])
                floors[k].insert({o});
        });
        return floors[0].size() + floors[1].size();
    };
    const auto restore = [&] {
        execution_engine restored;
        (void)restored.deserialize_state(yvo::slice{blob.data(), blob.size()});
        return restored.last_sequence();
    };
    const auto copy_blob = [&] {
        std::memcpy(copy.data(), blob.data(), blob.size());
        return copy[copy.size() / 2];
    };
    // Each runs once untimed first, as side_by_side does.
    benchmark::DoNotOptimize(restore());
    benchmark::DoNotOptimize(copy_blob());
    benchmark::DoNotOptimize(fill_floor());
    double subject = 0, baseline = 0, floor = 0;
    const auto timed = [](double & total, const auto & run) {
        const auto start = yvo::bench::clock_type::now();
        benchmark::DoNotOptimize(run());
        total += yvo::bench::seconds_since(start);
    };
    for (auto _ : state) {
        timed(subject, restore);
        timed(baseline, copy_blob);
        timed(floor, fill_floor);
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["index_floor_ms"] = floor * 1e3 / static_cast<double>(state.iterations());
    state.counters["over_floor"] = floor > 0 ? subject / floor : 0.0;
}
BENCHMARK(state_restore_of_a_million_orders)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
