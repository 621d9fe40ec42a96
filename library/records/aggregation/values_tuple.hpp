#pragma once

// A values tuple: a short, self-describing row of typed values in one run of
// bytes, used as the key of a group or of a partition. The tuple is one
// pointer wide and never owns its bytes: they belong to the caller or to a
// memory arena, which must outlive the tuple.
//
// Byte format (little-endian):
//   0  4  total length L, these 5 header bytes included
//   4  1  number of values N
//   5     N values, each a tag byte and its payload:
//           0 none            (no payload)
//           1 time interval   (4 x int64: begin s, begin ns, end s, end ns)
//           2 int64           (8 bytes)
//           3 double          (8 bytes, IEEE 754 binary64)
//           4 bytes           (uint32 length n, then n bytes)
//           5 timestamp       (2 x int64: s, ns)
//
// The walking functions take a cursor (the next value's tag byte) and the
// count of bytes left; a walk over a whole tuple starts them at offset 5 and
// at L - 5. Malformed bytes are reported by returning false, never thrown.

#include "time/interval.hpp"
#include "time/timespec.hpp"
#include "util/aligned_small_vector.hpp"
#include "util/shared_buffer.hpp"
#include "util/slice.hpp"

#include <fmt/format.h>
#include <tbb/scalable_allocator.h>
#include <yvo/value_records.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace yvo {
class memory_arena;
} // namespace yvo

namespace yvo::aggregation {

class partial_result;

template <typename T> using shared_array = std::shared_ptr<const std::vector<T, tbb::scalable_allocator<T>>>;

// A decoded value. Tags 0 to 5 give alternatives 0 to 5; the arrays never
// come out of a tuple.
using key_value =
    std::variant<std::monostate, time::interval, std::int64_t, double, shared_buffer, yvo::timespec,
                 shared_array<double>, shared_array<std::int64_t>, shared_array<yvo_timespec_t>,
                 shared_array<yvo_string_t>, shared_array<yvo_blob_t>>;

using key_values = aligned_small_vector<key_value, 3>;

// Room for the text of most tuples without allocating.
using tuple_text_buffer = fmt::basic_memory_buffer<char, 500>;

class values_tuple
{
  public:
    static constexpr std::uint32_t header_size = 5;

    // The empty tuple.
    values_tuple() noexcept = default;

    // A tuple over bytes that the caller has just written as one, kept as
    // they are (a tuple of no values stays its 5 bytes).
    static values_tuple view_written(const std::uint8_t * bytes) noexcept
    {
        values_tuple tuple;
        tuple.bytes_ = bytes;
        return tuple;
    }

    // Steps over the next value when it is well formed. The cursor and the
    // count move as they go, also on failure.
    static bool check_next(const std::uint8_t *& cursor, std::uint32_t & left) noexcept;

    // Points at `bytes` when they are exactly one well-formed tuple (a tuple
    // of no values becomes the empty tuple). Unchanged on failure.
    bool adopt(slice bytes) noexcept;

    // The same checks; then points at a copy of the bytes in `arena`, also for
    // a tuple of no values. Throws std::bad_alloc when the arena cannot grow.
    bool adopt(memory_arena & arena, slice bytes);

    // The bytes hold N well-formed values (bytes after them are tolerated).
    bool valid() const noexcept;

    // Appends the next value's text and steps over it; writes nothing for a
    // malformed value.
    static bool print_next(tuple_text_buffer & out, const std::uint8_t *& cursor, std::uint32_t & left);

    // "(v1, v2, ...)"; "()" for the empty tuple. Stops at a malformed value.
    std::string to_string() const;

    // Decodes the next value as a single point. Unchanged on failure.
    static bool deserialize_next(partial_result & result, const std::uint8_t *& cursor, std::uint32_t & left);

    // Decodes the next value. Unchanged on failure.
    static bool deserialize_next(key_value & value, const std::uint8_t *& cursor, std::uint32_t & left);

    // Decodes the next value and appends it. Unchanged on failure.
    static bool deserialize_next(key_values & values, const std::uint8_t *& cursor, std::uint32_t & left);

    // Why set_values refused a list of values.
    enum class encode_status
    {
        ok,
        // More than 255 values: the count field has 8 bits.
        too_many_values,
        // The encoded length would not fit the 32-bit length field.
        too_long,
        // An array value, which the format has no tag for.
        unencodable_value,
    };

    // Encodes `values` into bytes taken from `arena` and points at them; a
    // list of no values still makes its 5 header bytes. The length is summed
    // in 64 bits, so that a list too long for the length field is refused
    // instead of wrapping. Unchanged on refusal; throws std::bad_alloc when
    // the arena cannot grow.
    encode_status set_values(memory_arena & arena, const key_values & values);

    // Replaces `values` with every value of the tuple; on a malformed value
    // returns false keeping the values decoded before it.
    bool get(key_values & values) const;

    const std::uint8_t * data() const noexcept { return bytes_; }
    bool empty() const noexcept { return bytes_ == nullptr; }

    // L, the length field; 0 for the empty tuple.
    std::uint32_t length() const noexcept;

    // N, the number of values; 0 for the empty tuple.
    std::uint8_t count() const noexcept;

  private:
    friend values_tuple clone_values_tuple(memory_arena & arena, values_tuple tuple);

    const std::uint8_t * bytes_ = nullptr;
};

// A tuple pointing at a copy of `tuple`'s bytes in `arena`; the empty tuple
// for the empty tuple or a length field of 0.
values_tuple clone_values_tuple(memory_arena & arena, values_tuple tuple);

// Tuples are equal when they hold the same bytes, wherever those lie; the
// empty tuple equals only the empty tuple.
bool operator==(values_tuple left, values_tuple right) noexcept;

// XXH3 of the tuple's bytes (of no bytes for the empty tuple), so that equal
// tuples meet in one bucket.
struct values_tuple_hasher
{
    std::size_t operator()(values_tuple tuple) const noexcept;
};

} // namespace yvo::aggregation
