// The Coinbase execution engine over 10 M synthetic order events, beside the
// same events applied to a boost::unordered_flat_map index and a std::set
// book without best-price history; and the engine state codec of a 1 M-order
// book beside a memcpy of as many bytes (the restore also beside the floor
// of its phases). Each pair runs on the same data in
// the same iteration; "ratio" is subject time over baseline time, "speed" the
// baseline over the subject (the engine's goal: at least 0.6).

#include "query/finance/coinbase_engine.hpp"
#include "side_by_side.hpp"

#include "once_through.hpp"
#include "util/side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <boost/functional/hash.hpp>
#include <boost/unordered/unordered_flat_map.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace YVO_FILE_ID {

using namespace yvo::finance;
using namespace yvo::finance::coinbase;

const std::uint64_t event_count = yvo::bench::once_sized<std::uint64_t>(10'000'000);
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
            return price != o.price         ? price < o.price
                   : sequence != o.sequence ? sequence < o.sequence
                                            : id < o.id;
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
            for (std::uint64_t k = 0; k < event_count; ++k)
                engine->run_order(event(k));
            return engine->size().first + engine->size().second;
        },
        [] {
            auto book = std::make_unique<plain_book>();
            book->index.reserve(200'000);
            for (std::uint64_t k = 0; k < event_count; ++k)
                book->apply(event(k));
            return book->index.size();
        });
    state.counters["speed"] = 1.0 / state.counters["ratio"];
    state.counters["events"] = static_cast<double>(event_count);
}
BENCHMARK(engine_over_events)->Unit(benchmark::kMillisecond)->Iterations(yvo::bench::once_iterations(2));

// A book of 1 M resting orders (the opens of the event stream) and its blob.
struct million_order_book
{
    execution_engine engine;
    std::vector<std::uint8_t> blob;

    million_order_book()
    {
        engine.reserve(600'000, 600'000);
        const auto orders = yvo::bench::once_sized<std::uint64_t>(1'000'000);
        for (std::uint64_t k = 0; k < orders; ++k) {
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
BENCHMARK(state_codec_of_a_million_orders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(5));

using bid_map = coinbase::order_map<order_side::buy>;
using ask_map = coinbase::order_map<order_side::sell>;

// The orders of a blob's two maps, found as the format says: where each
// side's orders begin and every `orders_per_chunk`-th order after, the first
// pass of the restore. The histories after them are not read.
constexpr std::size_t orders_per_chunk = 65'536;

struct found_sides
{
    std::array<std::vector<const std::uint8_t *>, 2> chunk_starts;
    std::array<std::size_t, 2> counts{};
};

std::uint64_t read_varint(const std::uint8_t *& at)
{
    std::uint64_t value = 0;
    for (unsigned shift = 0;; shift += 7) {
        const std::uint8_t byte = *at++;
        value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
        if ((byte & 0x80) == 0) return value;
    }
}

std::size_t find_sides(const std::vector<std::uint8_t> & blob, found_sides & found)
{
    const std::uint8_t * at = blob.data();
    (void)read_varint(at);
    for (std::size_t s = 0; s < 2; ++s) {
        at += 4;
        const std::uint64_t count = read_varint(at);
        found.counts[s] = count;
        found.chunk_starts[s].clear();
        for (std::uint64_t k = 0; k < count; ++k) {
            if (k % orders_per_chunk == 0) found.chunk_starts[s].push_back(at);
            at += 16;
            while ((*at++ & 0x80) != 0) {
            }
            at += 16;
        }
    }
    return found.counts[0] + found.counts[1];
}

// The orders found, decoded into `sides` (the bids, then the asks), whose
// room is reused, in chunks side by side, with where each goes in its side's
// index noted into the plans chunk by chunk, as the restore does.
std::size_t decode_sides(const found_sides & found, std::array<std::vector<referenced_order>, 2> & sides,
                         bid_map::index_plan & bid_plan, ask_map::index_plan & ask_plan)
{
    for (std::size_t s = 0; s < 2; ++s)
        sides[s].resize(found.counts[s]);
    bid_plan = bid_map::index_plan{found.counts[0], found.chunk_starts[0].size()};
    ask_plan = ask_map::index_plan{found.counts[1], found.chunk_starts[1].size()};
    const std::size_t bid_chunks = found.chunk_starts[0].size();
    yvo::util::run_side_by_side(bid_chunks + found.chunk_starts[1].size(), [&](std::size_t k) {
        const std::size_t s = k < bid_chunks ? 0 : 1;
        const std::size_t chunk = s == 0 ? k : k - bid_chunks;
        const std::uint8_t * at = found.chunk_starts[s][chunk];
        const std::size_t first = chunk * orders_per_chunk;
        const std::size_t last = std::min(found.counts[s], first + orders_per_chunk);
        for (std::size_t n = first; n < last; ++n) {
            referenced_order & o = sides[s][n];
            std::memcpy(o.id.data, at, 16);
            at += 16;
            o.sequence = read_varint(at);
            std::memcpy(&o.price, at, 8);
            std::memcpy(&o.size, at + 8, 8);
            at += 16;
            if (s == 0)
                bid_plan.note_in(chunk, n, o.id);
            else
                ask_plan.note_in(chunk, n, o.id);
        }
    });
    bid_plan.noted_all();
    ask_plan.noted_all();
    return sides[0].size() + sides[1].size();
}

// The restore of a 1 M-order book beside a memcpy of its blob, and beside
// the floor of what a restore must do: find where both sides' orders begin
// (one pass over the lengths of their fields), decode them in chunks side by
// side (noting where each goes in its index), then build each side's ordered
// set in bulk and put each order into its side's index, the set's build and
// the index's parts side by side. The counters give each phase alone, warm,
// as the order map does it: "find_ms" (both sides, one thread), "decode_ms"
// (both sides' chunks side by side), "set_ms" (the slower side's set, its
// build's tasks on threads of their own), "index_ms" (the slower side's
// index, its parts on threads of their own) and "index_thread_ms" (the same
// insertions, the parts one after the other on one thread), "fills_ms"
// (every fill of both sides run side by side), "serial_ms" (the finding, the
// decoding and every fill one after the other) and "floor_ms", find_ms and
// decode_ms and then the longer of the set and the index. "ratio" is the
// restore over the memcpy, beside its "goal" (at most 5), "floor_ratio" the
// floor over the memcpy (the least ratio the restore could show),
// "over_floor" the restore over the floor. The restored book is destroyed
// outside the timed restore ("destroy_ms").
void state_restore_of_a_million_orders(benchmark::State & state)
{
    const million_order_book book;
    const std::vector<std::uint8_t> & blob = book.blob;
    std::vector<std::uint8_t> copy(blob.size());
    std::array<std::vector<referenced_order>, 2> sides;
    bid_map::index_plan bid_plan;
    ask_map::index_plan ask_plan;
    found_sides found;
    find_sides(blob, found);
    decode_sides(found, sides, bid_plan, ask_plan);
    if (sides[0].size() != book.engine.bids().size() || sides[1].size() != book.engine.asks().size())
        return state.SkipWithError("the blob's counts differ from the book's");

    bid_map bids;
    ask_map asks;
    constexpr std::size_t parts = bid_map::index_part_count;
    // Fill k of a side: its set (0), then the parts of its index.
    const auto fill = [&](std::size_t side, std::size_t k) {
        if (side == 0) {
            if (k == 0) {
                bids.adopt_into_set(sides[0]);
                return true;
            }
            return bids.adopt_into_index(k - 1, sides[0], bid_plan);
        }
        if (k == 0) {
            asks.adopt_into_set(sides[1]);
            return true;
        }
        return asks.adopt_into_index(k - 1, sides[1], ask_plan);
    };
    const auto begin = [&] {
        bids.begin_adoption();
        asks.begin_adoption();
    };
    std::array<double, 2> set_seconds{}, index_seconds{}, index_thread_seconds{};
    const auto each_phase_alone = [&] {
        for (std::size_t side = 0; side < 2; ++side) {
            begin();
            auto start = yvo::bench::clock_type::now();
            benchmark::DoNotOptimize(fill(side, 0));
            set_seconds[side] += yvo::bench::seconds_since(start);
            begin();
            start = yvo::bench::clock_type::now();
            yvo::util::run_side_by_side(parts,
                                        [&](std::size_t k) { benchmark::DoNotOptimize(fill(side, k + 1)); });
            index_seconds[side] += yvo::bench::seconds_since(start);
            begin();
            start = yvo::bench::clock_type::now();
            for (std::size_t k = 0; k < parts; ++k)
                benchmark::DoNotOptimize(fill(side, k + 1));
            index_thread_seconds[side] += yvo::bench::seconds_since(start);
        }
        return bids.size() + asks.size();
    };
    const auto fills_side_by_side = [&] {
        begin();
        yvo::util::run_side_by_side(2 * (parts + 1), [&](std::size_t k) {
            benchmark::DoNotOptimize(fill(k / (parts + 1), k % (parts + 1)));
        });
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
    double subject = 0, baseline = 0, find = 0, decode = 0, fills = 0, destroy = 0;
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
    benchmark::DoNotOptimize(find_sides(blob, found));
    benchmark::DoNotOptimize(decode_sides(found, sides, bid_plan, ask_plan));
    benchmark::DoNotOptimize(each_phase_alone());
    benchmark::DoNotOptimize(fills_side_by_side());
    set_seconds = index_seconds = index_thread_seconds = {};
    for (std::int64_t round = 0; round < state.iterations(); ++round) {
        timed(find, [&] { return find_sides(blob, found); });
        timed(decode, [&] { return decode_sides(found, sides, bid_plan, ask_plan); });
        benchmark::DoNotOptimize(each_phase_alone());
        timed(fills, fills_side_by_side);
    }
    yvo::bench::report(state, subject, baseline);
    state.counters["goal"] = 5;
    const double per_round = 1e3 / static_cast<double>(state.iterations());
    const auto slower = [&](const std::array<double, 2> & seconds) {
        return std::max(seconds[0], seconds[1]) * per_round;
    };
    const double index_ms = slower(index_seconds);
    const double set_ms = slower(set_seconds);
    const double find_ms = find * per_round;
    const double decode_ms = decode * per_round;
    const double floor_ms = find_ms + decode_ms + std::max(set_ms, index_ms);
    const double baseline_ms = baseline * per_round;
    state.counters["find_ms"] = find_ms;
    state.counters["decode_ms"] = decode_ms;
    state.counters["index_ms"] = index_ms;
    state.counters["index_thread_ms"] = slower(index_thread_seconds);
    state.counters["set_ms"] = set_ms;
    state.counters["serial_ms"] = (find + decode + set_seconds[0] + set_seconds[1] + index_thread_seconds[0] +
                                   index_thread_seconds[1]) *
                                  per_round;
    state.counters["fills_ms"] = fills * per_round;
    state.counters["floor_ms"] = floor_ms;
    state.counters["floor_ratio"] = baseline_ms > 0 ? floor_ms / baseline_ms : 0.0;
    state.counters["destroy_ms"] = destroy * per_round;
    state.counters["over_floor"] = subject * per_round / floor_ms;
}
BENCHMARK(state_restore_of_a_million_orders)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(3));

} // namespace YVO_FILE_ID
