// The engine's state blob: the last sequence, both order maps (tag 0x0C01,
// version 4, a count, then each order in priority order) and both best-price
// histories. Stored blobs must stay readable: every constant is the format.

#include "query/finance/coinbase_engine.hpp"

#include "errors/serialization_error.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "util/allocation_policy.hpp"
#include "util/huge_pages.hpp"
#include "util/large_array.hpp"
#include "util/row_pieces.hpp"
#include "util/side_by_side.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cassert>
#include <cstring>
#include <memory>
#include <span>
#include <vector>

namespace yvo::finance::coinbase {

namespace {

constexpr std::uint16_t map_tag = 0x0C01;
constexpr std::uint16_t map_version = 4;
constexpr std::size_t fixed_bound = 58;
constexpr std::size_t widest_order = 42;
constexpr std::size_t widest_history_entry = 36;
// The fewest bytes an order and a history entry take.
constexpr std::size_t narrowest_order = 33;
constexpr std::size_t narrowest_history_entry = 18;

double load_f64(const std::uint8_t * at) noexcept
{
    std::uint64_t bits = 0;
    if constexpr (std::endian::native == std::endian::little)
        std::memcpy(&bits, at, 8);
    else
        for (int k = 7; k >= 0; --k)
            bits = (bits << 8) | at[k];
    return std::bit_cast<double>(bits);
}

class blob_writer
{
  public:
    explicit blob_writer(std::uint8_t * out) noexcept : start_{out}, at_{out} {}

    void varint(std::uint64_t value) noexcept
    {
        while (value >= 0x80) {
            *at_++ = static_cast<std::uint8_t>(value | 0x80);
            value >>= 7;
        }
        *at_++ = static_cast<std::uint8_t>(value);
    }
    void u16(std::uint16_t value) noexcept
    {
        *at_++ = static_cast<std::uint8_t>(value & 0xFF);
        *at_++ = static_cast<std::uint8_t>(value >> 8);
    }
    void f64(double value) noexcept
    {
        std::uint64_t bits = std::bit_cast<std::uint64_t>(value);
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at_, &bits, 8);
            at_ += 8;
        } else {
            for (int k = 0; k < 8; ++k, bits >>= 8)
                *at_++ = static_cast<std::uint8_t>(bits & 0xFF);
        }
    }
    void id(const boost::uuids::uuid & value) noexcept
    {
        std::memcpy(at_, value.data, 16);
        at_ += 16;
    }
    std::uint8_t * cursor() const noexcept { return at_; }
    // Moves the cursor to `at`, past bytes written through other writers.
    void skip_to(std::uint8_t * at) noexcept { at_ = at; }
    yvo::slice written() const noexcept { return {start_, static_cast<std::size_t>(at_ - start_)}; }

  private:
    std::uint8_t * start_;
    std::uint8_t * at_;
};

boost::system::error_code truncated() noexcept
{
    return serialization::make_error_code(serialization::error::truncated_input);
}

class blob_reader
{
  public:
    explicit blob_reader(yvo::slice in) noexcept : in_{in} {}

    std::size_t left() const noexcept { return in_.size(); }
    const std::uint8_t * at() const noexcept { return in_.data(); }
    void skip(std::size_t count) noexcept { in_.advance(count); }

    boost::system::error_code varint(std::uint64_t & value) noexcept
    {
        return serialization::codec<std::uint64_t>::decode(in_, value);
    }
    boost::system::error_code u16(std::uint16_t & value) noexcept
    {
        if (in_.size() < 2) return truncated();
        value = static_cast<std::uint16_t>(in_[0] | (in_[1] << 8));
        in_.advance(2);
        return {};
    }
    boost::system::error_code f64(double & value) noexcept
    {
        if (in_.size() < 8) return truncated();
        value = load_f64(in_.data());
        in_.advance(8);
        return {};
    }

  private:
    yvo::slice in_;
};

std::size_t varint_width(std::uint64_t value) noexcept
{
    return (static_cast<std::size_t>(std::bit_width(value | 1)) + 6) / 7;
}

void write_map_header(blob_writer & out, std::size_t count) noexcept
{
    out.u16(map_tag);
    out.u16(map_version);
    out.varint(count);
}

// The loops write through a copy of the writer that nothing else sees: the
// bytes they store could otherwise alias its cursor, which would then go to
// memory and back around every byte.
template <typename Iterator> void write_orders(blob_writer & writer, Iterator begin, Iterator end)
{
    blob_writer out = writer;
    for (; begin != end; ++begin) {
        const referenced_order & o = *begin;
        out.id(o.id);
        out.varint(o.sequence);
        out.f64(o.price);
        out.f64(o.size);
    }
    writer = out;
}

// A large side is written in runs of its priority order side by side, each
// straight to where its bytes go. A walk of the ordered set waits for memory
// at nearly every node, so it gains from as many walks as there are cores
// rather than from bandwidth. Where each run goes comes from a first walk of
// each run, side by side, that adds up its orders' widths (the run starts
// sampled from the index): it reads the nodes that the writing walk then
// finds in the caches, where counting over the index would place every order
// in its run by a search among the starts.
constexpr std::size_t orders_per_written_run = 65'536;
constexpr std::size_t most_written_runs = 16;

template <typename Map> struct side_in_runs
{
    const Map & map;
    // Where run k begins in the set (one more: the set's end), and its bytes.
    std::vector<typename Map::const_iterator> begins;
    std::vector<std::size_t> bytes;

    explicit side_in_runs(const Map & side) : map{side}
    {
        const auto starts =
            side.run_starts(std::min(most_written_runs, side.size() / orders_per_written_run + 1));
        begins.push_back(side.orders().begin());
        for (const auto & start : starts)
            begins.push_back(side.orders().lower_bound(start));
        begins.push_back(side.orders().end());
        bytes.assign(runs(), 0);
    }
    std::size_t runs() const noexcept { return begins.size() - 1; }
    void count_run(std::size_t run)
    {
        std::size_t total = 0;
        for (auto at = begins[run]; at != begins[run + 1]; ++at)
            total += 32 + varint_width(at->sequence);
        bytes[run] = total;
    }
};

// Where each run of both sides begins in the blob, the bids' header written
// at `out` and the asks' after the bids; `out` left after the asks.
template <typename Bids, typename Asks>
void write_maps_in_runs(blob_writer & out, side_in_runs<Bids> & bids, side_in_runs<Asks> & asks)
{
    util::run_side_by_side(bids.runs() + asks.runs(), [&](std::size_t k) {
        if (k < bids.runs())
            bids.count_run(k);
        else
            asks.count_run(k - bids.runs());
    });
    std::vector<blob_writer> at;
    const auto place = [&](const auto & side) {
        write_map_header(out, side.map.size());
        std::uint8_t * cursor = out.cursor();
        for (std::size_t run = 0; run < side.runs(); ++run) {
            at.emplace_back(cursor);
            cursor += side.bytes[run];
        }
        out = blob_writer{cursor};
    };
    const blob_writer start = out;
    place(bids);
    place(asks);
    util::run_side_by_side(at.size(), [&](std::size_t k) {
        if (k < bids.runs())
            write_orders(at[k], bids.begins[k], bids.begins[k + 1]);
        else
            write_orders(at[k], asks.begins[k - bids.runs()], asks.begins[k - bids.runs() + 1]);
    });
    assert(at.back().cursor() == out.cursor());
    out = start;
    out.skip_to(at.back().cursor());
}

template <typename Bids, typename Asks>
void write_maps(blob_writer & out, const Bids & bids, const Asks & asks)
{
    if (bids.size() + asks.size() >= util::parallel_block_rows) {
        side_in_runs<Bids> bid_runs{bids};
        side_in_runs<Asks> ask_runs{asks};
        return write_maps_in_runs(out, bid_runs, ask_runs);
    }
    write_map_header(out, bids.size());
    write_orders(out, bids.orders().begin(), bids.orders().end());
    write_map_header(out, asks.size());
    write_orders(out, asks.orders().begin(), asks.orders().end());
}

void write_history(blob_writer & writer, const history & h)
{
    blob_writer out = writer;
    out.varint(h.size());
    for (const auto & [at, best] : h) {
        out.varint(static_cast<std::uint64_t>(at.tv_sec));
        out.varint(static_cast<std::uint64_t>(at.tv_nsec));
        out.f64(best.price);
        out.f64(best.size);
    }
    writer = out;
}

// A count that the bytes left cannot hold is a cut blob, refused before any
// room is reserved for it.
boost::system::error_code read_count(blob_reader & in, std::uint64_t & count, std::size_t narrowest)
{
    if (auto ec = in.varint(count)) return ec;
    if (count > in.left() / narrowest) return truncated();
    return {};
}

// The varint of a sequence at `at` (ten bytes at most, the tenth giving bit
// 63 only): the byte after it, or null when it runs past ten bytes or, when
// `Bounded`, reaches `end`.
template <bool Bounded>
const std::uint8_t * read_sequence(const std::uint8_t * at, [[maybe_unused]] const std::uint8_t * end,
                                   std::uint64_t & value) noexcept
{
    std::uint64_t sequence = 0;
    for (unsigned shift = 0; shift < 70; shift += 7, ++at) {
        if constexpr (Bounded) {
            if (at == end) return nullptr;
        }
        sequence |= static_cast<std::uint64_t>(*at & 0x7F) << shift;
        if ((*at & 0x80) == 0) {
            value = sequence;
            return at + 1;
        }
    }
    return nullptr;
}

// The order at `at`, which must end before `end` when `Bounded` (else at
// least the widest order's bytes are left): the byte after it, or null.
template <bool Bounded>
const std::uint8_t * read_order(const std::uint8_t * at, const std::uint8_t * end,
                                referenced_order & o) noexcept
{
    if (Bounded && end - at < 16) return nullptr;
    std::memcpy(o.id.data, at, 16);
    at = read_sequence<Bounded>(at + 16, end, o.sequence);
    if (at == nullptr || (Bounded && end - at < 16)) return nullptr;
    o.price = load_f64(at);
    o.size = load_f64(at + 8);
    return at + 16;
}

// The byte after the order at `at`, which must end before `end` when
// `Bounded` (else at least the widest order's bytes are left), or null: the
// orders that read_order reads, found without reading their fields.
template <bool Bounded>
const std::uint8_t * skip_order(const std::uint8_t * at, const std::uint8_t * end) noexcept
{
    if (Bounded && end - at < 16) return nullptr;
    at += 16;
    for (unsigned length = 1;; ++length, ++at) {
        if (length > 10 || (Bounded && at == end)) return nullptr;
        if ((*at & 0x80) == 0) break;
    }
    ++at;
    if (Bounded && end - at < 16) return nullptr;
    return at + 16;
}

// A side's orders as the blob gives them, decoded once for all its fills,
// where they go in its index, and whether each part of the index found its
// ids unique (each written by its own fill). A large side is decoded in
// chunks of consecutive orders side by side: a pass finds where each chunk
// begins (and that every order is whole), reading only the bytes that tell
// an order's length, and hands each chunk to a task as soon as it is found.
//
// The fills follow the chunks: whichever task decodes a side's last chunk
// fills the side's set (built in bulk from the priority order, on tasks of
// its own) and the parts of its index, side by side.
template <typename Map> struct decoded_side
{
    // A quarter of a parallel block: a side's fills wait for its last chunk,
    // which is found last, so the smaller the chunks the sooner the fills
    // begin after the finding ends (a chunk of 16 384 orders decodes in
    // some 0.4 ms).
    static constexpr std::size_t orders_per_chunk = util::parallel_block_rows / 4;

    Map & map;
    util::large_array<referenced_order> orders;
    std::size_t count = 0;
    typename Map::index_plan plan;
    std::array<bool, Map::index_part_count> ids_unique{};
    // Where each chunk's first order begins, and the end of the blob.
    std::vector<const std::uint8_t *> chunk_starts;
    const std::uint8_t * blob_end = nullptr;
    std::atomic<std::size_t> chunks_left{0};

    explicit decoded_side(Map & side) noexcept : map{side} {}

    std::span<const referenced_order> decoded_orders() const noexcept { return {orders.get(), count}; }
    bool all_ids_unique() const noexcept
    {
        return std::all_of(ids_unique.begin(), ids_unique.end(), [](bool unique) { return unique; });
    }
    std::size_t chunks() const noexcept { return chunk_starts.size(); }

    // Decodes chunk `chunk`, each chunk once.
    void decode_chunk(std::size_t chunk)
    {
        const std::size_t first = chunk * orders_per_chunk;
        const std::size_t last = std::min(count, first + orders_per_chunk);
        const std::uint8_t * at = chunk_starts[chunk];
        referenced_order * const out = orders.get();
        for (std::size_t k = first; k < last; ++k) {
            referenced_order & o = out[k];
            at = blob_end - at >= static_cast<std::ptrdiff_t>(widest_order)
                     ? read_order<false>(at, blob_end, o)
                     : read_order<true>(at, blob_end, o);
            assert(at != nullptr);
            plan.note_in(chunk, k, o.id);
        }
        if (chunks_left.fetch_sub(1, std::memory_order_acq_rel) == 1) fill();
    }

    // The set and every part of the index, once every chunk is decoded:
    // side by side for a large side.
    void fill()
    {
        plan.noted_all();
        const auto all = decoded_orders();
        const auto fill_part = [&](std::size_t part) {
            ids_unique[part] = map.adopt_into_index(part, all, plan);
        };
        if (count < util::parallel_block_rows) {
            map.adopt_into_set(all);
            for (std::size_t part = 0; part < Map::index_part_count; ++part)
                fill_part(part);
            return;
        }
        // The index's parts first, the longest fills, which idle threads
        // take as they come; the set last, which this thread takes at once
        // and whose build hands out tasks of its own behind them.
        util::run_side_by_side(Map::index_part_count + 1, [&](std::size_t k) {
            if (k < Map::index_part_count)
                fill_part(k);
            else
                map.adopt_into_set(all);
        });
    }
};

// Finds where the `count` orders of `side` and their chunks begin, refused
// as the field reads would refuse them, having made room for them. All but
// the last few orders have the widest order's bytes behind them and are
// found without bounds. With `tasks`, each chunk found whole is handed to
// them to decode while the finding goes on: the finding is one pass that
// cannot be split, the decoding need not wait for its end. A side refused
// leaves its tasks' work unused (the engine read into is dropped).
template <typename Side>
boost::system::error_code find_orders(blob_reader & in, std::uint64_t count, Side & side,
                                      util::background_tasks * tasks)
{
    const std::uint8_t * at = in.at();
    const std::uint8_t * const end = at + in.left();
    const std::size_t chunks = (count + Side::orders_per_chunk - 1) / Side::orders_per_chunk;
    side.blob_end = end;
    side.orders = util::make_large_array<referenced_order>(count);
    side.count = count;
    side.plan = decltype(side.plan){count, chunks};
    side.chunk_starts.assign(chunks, nullptr);
    side.chunks_left.store(chunks, std::memory_order_relaxed);
    const auto decode_beside = [&](std::size_t chunk) {
        if (tasks != nullptr) tasks->run([&side, chunk] { side.decode_chunk(chunk); });
    };
    for (std::uint64_t k = 0; k < count; ++k) {
        if (k % Side::orders_per_chunk == 0) {
            const std::size_t chunk = k / Side::orders_per_chunk;
            if (chunk > 0) decode_beside(chunk - 1);
            side.chunk_starts[chunk] = at;
        }
        at = end - at >= static_cast<std::ptrdiff_t>(widest_order) ? skip_order<false>(at, end)
                                                                   : skip_order<true>(at, end);
        if (at == nullptr) return truncated();
    }
    if (chunks > 0) decode_beside(chunks - 1);
    in.skip(static_cast<std::size_t>(at - in.at()));
    return {};
}

// A side of this many orders or more is decoded by tasks as it is found.
constexpr std::size_t decoded_beside_count = util::parallel_block_rows;

template <typename Side>
boost::system::error_code read_map(blob_reader & in, Side & side, util::background_tasks & tasks)
{
    std::uint16_t word = 0;
    if (auto ec = in.u16(word)) return ec;
    if (word != map_tag) return serialization::make_error_code(serialization::error::unexpected_byte);
    if (auto ec = in.u16(word)) return ec;
    if (word != map_version) return serialization::make_error_code(serialization::error::unsupported);
    std::uint64_t count = 0;
    if (auto ec = read_count(in, count, narrowest_order)) return ec;
    return find_orders(in, count, side, count >= decoded_beside_count ? &tasks : nullptr);
}

// Decodes on the caller's thread the chunks of a side found by read_map
// that its tasks do not decode; a side without orders is filled (empty).
template <typename Side> void decode_the_rest(Side & side)
{
    if (side.chunks() == 0)
        side.fill();
    else if (side.count < decoded_beside_count)
        for (std::size_t chunk = 0; chunk < side.chunks(); ++chunk)
            side.decode_chunk(chunk);
}

boost::system::error_code read_history(blob_reader & in, history & h)
{
    std::uint64_t count = 0;
    if (auto ec = read_count(in, count, narrowest_history_entry)) return ec;
    h.clear();
    for (std::uint64_t k = 0; k < count; ++k) {
        std::uint64_t seconds = 0, nanoseconds = 0;
        order best;
        if (auto ec = in.varint(seconds)) return ec;
        if (auto ec = in.varint(nanoseconds)) return ec;
        if (auto ec = in.f64(best.price)) return ec;
        if (auto ec = in.f64(best.size)) return ec;
        h.emplace_hint(
            h.upper_bound(
                yvo::timespec{static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)}),
            yvo::timespec{static_cast<std::int64_t>(seconds), static_cast<std::int64_t>(nanoseconds)}, best);
    }
    return {};
}

} // namespace

struct state_codec
{
    static boost::system::error_code read(execution_engine & engine, yvo::slice blob)
    {
        if (blob.empty()) return truncated();
        blob_reader in{blob};
        if (auto ec = in.varint(engine.last_sequence_)) return ec;
        decoded_side bids{engine.bids_};
        decoded_side asks{engine.asks_};
        engine.bids_.begin_adoption();
        engine.asks_.begin_adoption();
        // Decode and fill the large sides while the rest is read; declared
        // after the sides, which it waits for on every path.
        util::background_tasks tasks;
        if (auto ec = read_map(in, bids, tasks)) return ec;
        if (auto ec = read_map(in, asks, tasks)) return ec;
        decode_the_rest(bids);
        decode_the_rest(asks);
        if (auto ec = read_history(in, engine.best_bids_.book)) return ec;
        if (auto ec = read_history(in, engine.best_asks_.book)) return ec;
        tasks.wait();
        engine.bids_.end_adoption(bids.decoded_orders(), bids.all_ids_unique());
        engine.asks_.end_adoption(asks.decoded_orders(), asks.all_ids_unique());
        return {};
    }

    static void write(const execution_engine & engine, blob_writer & out)
    {
        out.varint(engine.last_sequence_);
        write_maps(out, engine.bids_, engine.asks_);
        write_history(out, engine.best_bids_.book);
        write_history(out, engine.best_asks_.book);
    }
};

std::size_t execution_engine::state_bound() const noexcept
{
    return fixed_bound + widest_order * (bids_.size() + asks_.size()) +
           widest_history_entry * (best_bids_.book.size() + best_asks_.book.size());
}

boost::system::error_code execution_engine::serialize_state(const state_sink & sink) const
{
    // The blob of a large book runs to tens of megabytes: taken from the
    // allocator that keeps such blocks and backs them with huge pages, a
    // book saved again reuses the pages instead of having the system zero
    // them one by one (which cost more than writing the blob).
    const std::size_t bound = state_bound();
    const std::unique_ptr<void, decltype(&throwing_allocation_policy::free)> scratch{
        throwing_allocation_policy::allocate(bound), &throwing_allocation_policy::free};
    blob_writer out{static_cast<std::uint8_t *>(scratch.get())};
    state_codec::write(*this, out);
    return sink(out.written());
}

boost::system::error_code execution_engine::deserialize_state(yvo::slice blob)
{
    // A large book's arrays are kept by the allocator once freed, as the
    // writer's blob is, so that a book restored again does not fault in its
    // pages one by one.
    if (util::is_advised_size(blob.size())) keep_large_blocks();
    execution_engine fresh;
    if (auto ec = state_codec::read(fresh, blob)) return ec;
    std::swap(*this, fresh);
    return {};
}

} // namespace yvo::finance::coinbase
