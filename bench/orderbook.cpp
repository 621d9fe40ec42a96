// The Coinbase execution engine over 10 M synthetic order events, beside the
// same events applied to a boost::unordered_flat_map index and a std::set
// book without best-price history; and the engine state codec of a 1 M-order
// book beside a memcpy of as many bytes (the restore also beside the floor
// of its phases). Each pair runs on the same data in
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
#include <optional>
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

// The orders of a blob's two maps, decoded as the format says into `sides`
// (the bids, then the asks), whose room is reused. The histories after them
// are not read.
std::size_t decode_sides(const std::vector<std::uint8_t> & blob, std::array<std::vector<referenced_order>, 2> & sides)
{
    const std::uint8_t * at = blob.data();
    const auto varint = [&] {
        std::uint64_t value = 0;
        for (unsigned shift = 0;; shift += 7) {
            const std::uint8_t byte = *at++;
            value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
            if ((byte & 0x80) == 0) return value;
        }
    };
    const auto f64 = [&] {
        double value = 0;
        std::memcpy(&value, at, 8);
        at += 8;
        return value;
    };
    (void)varint();
    for (auto & side : sides) {
        at += 4;
        const std::uint64_t count = varint();
        side.clear();
        for (std::uint64_t k = 0; k < count; ++k) {
            referenced_order o;
            std::memcpy(o.id.data, at, 16);
            at += 16;
            o.sequence = varint();
            o.price = f64();
            o.size = f64();
            side.push_back(o);
        }
    }
    return sides[0].size() + sides[1].size();
}

// The restore of a 1 M-order book beside a memcpy of its blob, and beside
// the floor of what a restore must do: decode both sides' orders once (one
// thread), then, on four threads, build each side's ordered set in one pass
// of end hints and put each order into its side's index once. The counters
// give each phase alone on one thread, warm, as the order map does it:
// "decode_ms" (both sides), "set_ms" and "index_ms" (the slower side of
// each), "fills_ms" (the four fills run side by side as the restore runs
// them), "serial_ms" (the decoding and the four fills one after the other)
// and "floor_ms", decode_ms plus the slowest fill. "ratio" is the restore
// over the memcpy, "floor_ratio" the floor over the memcpy (the least ratio
// the restore could show), "over_floor" the restore over the floor. The
// restored book is destroyed outside the timed restore ("destroy_ms").
void state_restore_of_a_million_orders(benchmark::State & state)
{
    const million_order_book book;
    const std::vector<std::uint8_t> & blob = book.blob;
    std::vector<std::uint8_t> copy(blob.size());
    std::array<std::vector<referenced_order>, 2> sides;
    decode_sides(blob, sides);
    if (sides[0].size() != book.engine.bids().size() || sides[1].size() != book.engine.asks().size())
        return state.SkipWithError("the blob's counts differ from the book's");

    coinbase::order_map<order_side::buy> bids;
    coinbase::order_map<order_side::sell> asks;
    const auto fill = [&](std::size_t k) {
        switch (k) {
        case 0: return bids.adopt_into_index(sides[0]);
        case 1: return asks.adopt_into_index(sides[1]);
        case 2: bids.adopt_into_set(sides[0]); return true;
        default: asks.adopt_into_set(sides[1]); return true;
        }
    };
    std::array<double, 4> fill_seconds{};
    const auto each_fill_alone = [&] {
        for (std::size_t k = 0; k < 4; ++k) {
            bids.begin_adoption(sides[0].size());
            asks.begin_adoption(sides[1].size());
            const auto start = yvo::bench::clock_type::now();
            benchmark::DoNotOptimize(fill(k));
            fill_seconds[k] += yvo::bench::seconds_since(start);
        }
        return bids.size() + asks.size();
    };
    const auto fills_side_by_side = [&] {
        bids.begin_adoption(sides[0].size());
        asks.begin_adoption(sides[1].size());
        yvo::util::run_side_by_side(4, [&](std::size_t k) { benchmark::DoNotOptimize(fill(k)); });
        return bids.size() + asks.size();
    };
    std::optional<execution_engine> restored;
    const auto restore = [&] {
        (void)restored->deserialize_state(yvo::slice{blob.data(), blob.size()});
        return restored->last_sequence();
    };
    const auto copy_blob = [&] {
        std::memcpy(copy.data(), blob.data(), blob.size());
        return copy[copy.size() / 2];
    };
    const auto timed = [](double & total, const auto & run) {
        const auto start = yvo::bench::clock_type::now();
        benchmark::DoNotOptimize(run());
        total += yvo::bench::seconds_since(start);
    };
    // Each runs once untimed first, as side_by_side does.
    double subject = 0, baseline = 0, decode = 0, fills = 0, destroy = 0;
    restored.emplace();
    benchmark::DoNotOptimize(restore());
    restored.reset();
    benchmark::DoNotOptimize(copy_blob());
    for (auto _ : state) {
        restored.emplace();
        timed(subject, restore);
        timed(destroy, [&] {
            restored.reset();
            return 0;
        });
        timed(baseline, copy_blob);
    }
    // The phases after the pairs, so that their maps' memory stays out of
    // the restores' way.
    benchmark::DoNotOptimize(decode_sides(blob, sides));
    benchmark::DoNotOptimize(each_fill_alone());
    benchmark::DoNotOptimize(fills_side_by_side());
    fill_seconds = {};
    for (std::int64_t round = 0; round < state.iterations(); ++round) {
        timed(decode, [&] { return decode_sides(blob, sides); });
        benchmark::DoNotOptimize(each_fill_alone());
        timed(fills, fills_side_by_side);
    }
    yvo::bench::report(state, subject, baseline);
    const double per_round = 1e3 / static_cast<double>(state.iterations());
    const double index_ms = std::max(fill_seconds[0], fill_seconds[1]) * per_round;
    const double set_ms = std::max(fill_seconds[2], fill_seconds[3]) * per_round;
    const double floor_ms = decode * per_round + std::max(index_ms, set_ms);
    const double baseline_ms = baseline * per_round;
    state.counters["decode_ms"] = decode * per_round;
    state.counters["index_ms"] = index_ms;
    state.counters["set_ms"] = set_ms;
    state.counters["serial_ms"] = decode * per_round + (fill_seconds[0] + fill_seconds[1] + fill_seconds[2] + fill_seconds[3]) * per_round;
    state.counters["fills_ms"] = fills * per_round;
    state.counters["floor_ms"] = floor_ms;
    state.counters["floor_ratio"] = baseline_ms > 0 ? floor_ms / baseline_ms : 0.0;
    state.counters["destroy_ms"] = destroy * per_round;
    state.counters["over_floor"] = subject * per_round / floor_ms;
}
BENCHMARK(state_restore_of_a_million_orders)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
