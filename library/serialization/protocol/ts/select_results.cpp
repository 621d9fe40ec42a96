#include "serialization/protocol/ts/select_results.hpp"

#include "serialization/codec.hpp"
#include "serialization/variadic_uint_codec.hpp"
#include "serialization/variant_codec.hpp"
#include "serialization/wire_words.hpp"
#include "util/huge_pages.hpp"
#include "util/integer_hasher.hpp"
#include "util/row_pieces.hpp"
#include "util/side_by_side.hpp"

#include <boost/unordered/unordered_flat_map.hpp>

#include <atomic>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace yvo::protocol::ts {

namespace {

using serialization::codec;
using serialization::read_view;

// A count that more than ten times the bytes left cannot be real: refused
// before anything is sized from it.
boost::system::error_code read_select_count(read_view & input, std::uint64_t & count)
{
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count / 10 + (count % 10 != 0 ? 1 : 0) > input.size()) return serialization::truncated();
    return {};
}

// Fixed-width elements of a long column that lie in the payload, copied on
// oneTBB's workers into a vector of their own while the rest of the reply is
// read, and moved into their bucket once it was read whole.
struct pending_copy
{
    detail::bucket_result * bucket = nullptr;
    kernel::ts_column_index column = 0;
    // Into the bucket's row offsets (as int64 values) rather than a column.
    bool row_offsets = false;
    const std::uint8_t * from = nullptr;
    std::size_t count = 0;
    // Holds the alternative of the column's kind.
    std::unique_ptr<detail::select_column_values> target;
    // The column came again later in its bucket, whose values it keeps.
    bool superseded = false;
};

// What reading a reply gathers beyond its buckets. Copies are handed out in
// batches of a piece's worth of elements or more.
struct reading
{
    std::uint64_t viewed_bytes = 0;
    // A deque, so that the copies handed out stay where they are while more
    // arrive.
    std::deque<pending_copy> copies;
    std::vector<pending_copy *> batch;
    std::size_t batch_elements = 0;
    // Per column of the bucket being read, its copy still to be moved in.
    boost::unordered_flat_map<kernel::ts_column_index, pending_copy *, tools::integer_hasher> latest;
    // Last: destroyed first, it waits for the copies still running.
    util::background_tasks tasks;

    pending_copy & add(pending_copy && copy)
    {
        pending_copy & added = copies.emplace_back(std::move(copy));
        batch.push_back(&added);
        batch_elements += added.count;
        if (batch_elements >= util::column_piece_rows) hand_out();
        return added;
    }

    void hand_out()
    {
        if (batch.empty()) return;
        tasks.run([copies = std::move(batch)] {
            for (pending_copy * copy : copies)
                run_copy(*copy, *copy->target);
        });
        batch.clear();
        batch_elements = 0;
    }

    // Copies the elements into `into`, which holds the alternative of their kind.
    static void run_copy(const pending_copy & copy, detail::select_column_values & into);
};

// A count, then that many fixed-width elements (64-bit words and doubles
// little-endian, a timestamp as seconds then nanoseconds): checked and
// skipped; where they lie is returned.
template <typename Element>
boost::system::error_code skip_fixed_elements(read_view & input, pending_copy & copy)
{
    static_assert(std::is_trivially_copyable_v<Element>);
    std::uint64_t count = 0;
    if (auto ec = codec<std::uint64_t>::decode(input, count)) return ec;
    if (count > input.size() / sizeof(Element)) return serialization::truncated();
    copy.from = input.data();
    copy.count = static_cast<std::size_t>(count);
    serialization::consume(input, copy.count * sizeof(Element));
    return {};
}

// The elements as they lie, in host order.
template <typename Vector> void copy_fixed_elements(const pending_copy & copy, Vector & values)
{
    using element = typename Vector::value_type;
    values.clear();
    util::reserve_large(values, copy.count);
    const serialization::wire_words<element> first{copy.from};
    values.insert(values.end(), first,
                  serialization::wire_words<element>{first.at + copy.count * sizeof(element)});
}

// Many values all of the first one's length, under 128 (one byte): they lie
// at a fixed stride, and are checked and viewed in pieces side by side,
// instead of one after the other as each length tells where the next value
// starts (a column of fixed-width strings, such as codes or identifiers).
// False, with nothing read and `values` empty, when they are not all so.
bool view_same_length_values(read_view & input, std::uint64_t count,
                             std::vector<slice, tbb::scalable_allocator<slice>> & values,
                             std::uint64_t & viewed_bytes)
{
    if (count < util::parallel_block_rows || input.empty() || *input.data() >= 0x80) return false;
    const std::uint8_t length = *input.data();
    const std::size_t stride = std::size_t{length} + 1;
    if (count > input.size() / stride) return false;
    const std::uint8_t * const first = input.data();
    // Lengths that differ are mostly found among the first values, before
    // any is written.
    constexpr std::size_t probed = 1024;
    for (std::size_t r = 0; r < probed; ++r)
        if (first[r * stride] != length) return false;
    const auto n = static_cast<std::size_t>(count);
    values.resize(n);
    std::atomic<bool> same{true};
    util::for_each_row_piece(n, [&](std::size_t, std::size_t begin, std::size_t end) {
        std::uint8_t differ = 0;
        for (std::size_t r = begin; r < end; ++r) {
            const std::uint8_t * at = first + r * stride;
            differ |= static_cast<std::uint8_t>(*at ^ length);
            values[r] = length == 0 ? slice{} : slice{at + 1, length};
        }
        if (differ != 0) same.store(false, std::memory_order_relaxed);
    });
    if (!same.load(std::memory_order_relaxed)) {
        values.clear();
        return false;
    }
    serialization::consume(input, n * stride);
    viewed_bytes += count * length;
    return true;
}

// Blob and string values: each a length and its bytes, viewed in place; an
// empty one is the null slice, as a copy of it would be.
boost::system::error_code read_slice_values(read_view & input,
                                            std::vector<slice, tbb::scalable_allocator<slice>> & values,
                                            std::uint64_t & viewed_bytes)
{
    std::uint64_t count = 0;
    if (auto ec = read_select_count(input, count)) return ec;
    values.clear();
    util::reserve_large(values, static_cast<std::size_t>(count));
    if (view_same_length_values(input, count, values, viewed_bytes)) return {};
    // A local view, written back at the end, stays in registers through the
    // loop; a length under 128 (one byte) is read in place.
    read_view left = input;
    std::uint64_t viewed = 0;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::uint64_t length = 0;
        if (!left.empty() && *left.data() < 0x80) {
            length = *left.data();
            serialization::consume(left, 1);
        } else if (auto ec = codec<std::uint64_t>::decode(left, length)) {
            return ec;
        }
        if (length > left.size()) return serialization::truncated();
        if (length == 0)
            values.emplace_back();
        else
            values.emplace_back(left.data(), static_cast<std::size_t>(length));
        viewed += length;
        serialization::consume(left, static_cast<std::size_t>(length));
    }
    input = left;
    viewed_bytes += viewed;
    return {};
}

void reading::run_copy(const pending_copy & copy, detail::select_column_values & into)
{
    std::visit(
        [&](auto & values) {
            using vector = std::remove_cvref_t<decltype(values)>;
            if constexpr (!std::is_same_v<typename vector::value_type, slice>)
                copy_fixed_elements(copy, values);
        },
        into);
}

// A copy too short to pay for a task and a vector of its own is made where
// it is read.
bool copied_in_place(const pending_copy & copy) noexcept
{
    return copy.count < util::column_piece_rows / 4;
}

// One column's values: blob and string views at once; fixed-width elements
// are left to `copy`, and `values` holds their alternative, empty.
boost::system::error_code read_column_values(read_view & input, detail::select_column_values & values,
                                             reading & read, std::optional<pending_copy> & copy)
{
    std::uint8_t index = 0;
    if (auto ec = serialization::detail::decode_variant_index(
            input, std::variant_size_v<detail::select_column_values>, index))
        return ec;
    if (index == 0) return read_slice_values(input, values.emplace<0>(), read.viewed_bytes);
    copy.emplace();
    switch (index) {
    case 1:
        values.emplace<1>();
        return skip_fixed_elements<double>(input, *copy);
    case 2:
        values.emplace<2>();
        return skip_fixed_elements<std::int64_t>(input, *copy);
    default:
        values.emplace<3>();
        return skip_fixed_elements<yvo::timespec>(input, *copy);
    }
}

// Reads the rest of a bucket whose base time was read.
boost::system::error_code read_bucket(read_view & input, detail::bucket_result & bucket, reading & read)
{
    pending_copy offsets;
    offsets.bucket = &bucket;
    offsets.row_offsets = true;
    if (auto ec = skip_fixed_elements<std::int64_t>(input, offsets)) return ec;
    if (copied_in_place(offsets)) {
        copy_fixed_elements(offsets, bucket.offsets);
    } else {
        offsets.target = std::make_unique<detail::select_column_values>(std::in_place_index<2>);
        read.add(std::move(offsets));
    }
    std::uint64_t columns = 0;
    if (auto ec = read_select_count(input, columns)) return ec;
    const std::size_t first_copy = read.copies.size();
    // Not reserved from the count: an entry takes far more room in the map
    // than its two bytes on the wire, so the map grows with what arrives.
    for (std::uint64_t i = 0; i < columns; ++i) {
        std::uint64_t column = 0;
        if (auto ec = codec<std::uint64_t>::decode(input, column)) return ec;
        const auto key = static_cast<kernel::ts_column_index>(column);
        detail::select_column_values values;
        std::optional<pending_copy> copy;
        if (auto ec = read_column_values(input, values, read, copy)) return ec;
        // A column sent twice keeps its last values, as a map read over it
        // would: an earlier copy into it is not moved in.
        if (const auto earlier = read.latest.find(key); earlier != read.latest.end()) {
            earlier->second->superseded = true;
            read.latest.erase(earlier);
        }
        if (copy && copied_in_place(*copy)) {
            reading::run_copy(*copy, values);
        } else if (copy) {
            copy->bucket = &bucket;
            copy->column = key;
            copy->target = std::make_unique<detail::select_column_values>(values);
            read.latest.emplace(key, &read.add(std::move(*copy)));
        }
        bucket.values.insert_or_assign(key, std::move(values));
    }
    for (std::size_t c = first_copy; c < read.copies.size(); ++c)
        read.latest.erase(read.copies[c].column);
    return {};
}

// Waits for every copy and moves it into its bucket.
void place_copies(reading & read)
{
    read.hand_out();
    read.tasks.wait();
    for (pending_copy & copy : read.copies) {
        if (copy.superseded) continue;
        auto & bucket = *copy.bucket;
        if (copy.row_offsets)
            bucket.offsets = std::move(std::get<2>(*copy.target));
        else
            bucket.values.find(copy.column)->second = std::move(*copy.target);
    }
}

} // namespace

boost::system::error_code decode_select_reply(read_view & input, evaluate_select_result & value,
                                              std::uint32_t answered_by)
{
    value.arena = memory_arena{};
    value.held_replies.clear();
    value.viewed_bytes = 0;
    value.count = 0;
    value.buckets.clear();
    // The buckets' position names the reply's node, for the reader to fill in.
    value.nodes.assign(std::size_t{answered_by} + 1, yvo::id{});
    if (auto ec = codec<std::uint64_t>::decode(input, value.count)) return ec;
    std::uint64_t count = 0;
    if (auto ec = read_select_count(input, count)) return ec;
    reading read;
    for (std::uint64_t i = 0; i < count; ++i) {
        std::int64_t base_time = 0;
        if (auto ec = serialization::decode_signed_leb128(input, base_time)) return ec;
        // Read in place, in its node of the set: a bucket moves nowhere
        // once made. Inserted after its equals, so that buckets of one base
        // time keep their arrival order; a node sends its buckets in time
        // order, which the hint makes cheap. Set elements are reached
        // read-only, and what is read next is no part of their order.
        detail::bucket_result fresh;
        fresh.base_time = base_time;
        fresh.answered_by = answered_by;
        auto & placed =
            const_cast<detail::bucket_result &>(*value.buckets.insert(value.buckets.end(), std::move(fresh)));
        if (auto ec = read_bucket(input, placed, read)) return ec;
    }
    place_copies(read);
    value.viewed_bytes = read.viewed_bytes;
    return {};
}

} // namespace yvo::protocol::ts
