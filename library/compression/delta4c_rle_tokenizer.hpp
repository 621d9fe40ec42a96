#pragma once

// Multi-delta run-length layout of delta4c (its encodings 3 and 4): the first
// value, the first difference, then tokens (value, run length) of either the
// differences (kind 3) or the differences of differences (kind 4), stored as
// two compact lists.

#include <boost/system/error_code.hpp>
#include <tbb/scalable_allocator.h>
#include <tl/expected.hpp>

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace yvo::compression {

enum class rle_kind : std::uint8_t
{
    deltas = 3,
    delta_deltas = 4,
};

class rle_tokenizer
{
  public:
    using value_list = std::vector<std::uint64_t, tbb::scalable_allocator<std::uint64_t>>;
    using count_list = std::vector<std::uint32_t, tbb::scalable_allocator<std::uint32_t>>;

    rle_tokenizer(std::int64_t first_value, std::uint32_t size);

    // Appends w as a new token, or lengthens the last one when it holds w.
    void add(std::uint64_t w);

    bool worth_it(std::size_t n, unsigned bits) const noexcept;

    // max(1, bit width of the largest token value / 8) x tokens.
    std::size_t cost() const noexcept;

    // Writes first, second and the two lists; the bytes written.
    tl::expected<std::size_t, boost::system::error_code> encode(std::uint8_t * out, std::size_t room) const;

    // Writes one list with its tag; the bytes written.
    static tl::expected<std::size_t, boost::system::error_code> encode(const value_list & list,
                                                                       std::uint8_t tag,
                                                                       std::uint64_t trivial,
                                                                       std::uint8_t * out, std::size_t room);
    static tl::expected<std::size_t, boost::system::error_code> encode(const count_list & list,
                                                                       std::uint8_t tag,
                                                                       std::uint64_t trivial,
                                                                       std::uint8_t * out, std::size_t room);

    // Reads one list of at most `max_elements` elements (a longer one fails
    // with too_large before anything is allocated for it).
    static boost::system::error_code decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                            std::uint64_t trivial, value_list & list,
                                            std::size_t max_elements);
    static boost::system::error_code decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                            std::uint64_t trivial, count_list & list,
                                            std::size_t max_elements);

    // Reads the token values (trivial 0) then the run lengths (trivial 1).
    static boost::system::error_code decode(const std::uint8_t *& cursor, std::size_t & remaining,
                                            value_list & values, count_list & counts, std::size_t max_tokens);

    value_list values;
    count_list counts;
    std::uint32_t size;
    std::uint64_t first;
    std::uint64_t second = 0;
    std::uint64_t max_value = 0;
    std::uint32_t max_count = 1;
    std::uint32_t unused_statistic = 0;
};

// Writes a multi-delta stream of n values at `out` (advancing it) and returns
// its length, or 0 (nothing kept) when run-length coding does not pay or fit.
std::size_t multi_delta_rle_compress(const std::int64_t * values, std::size_t n, unsigned bits,
                                     std::uint8_t *& out, std::size_t room);
std::size_t multi_delta_rle_compress(const std::uint32_t * values, std::size_t n, unsigned bits,
                                     std::uint8_t *& out, std::size_t room);

std::size_t multi_delta_rle_compress_max_size(std::size_t length) noexcept;

// Reads a multi-delta stream into exactly n values; with a dictionary, the
// decoded numbers are entry indices.
boost::system::error_code multi_delta_rle_decompress(std::int64_t * dst, std::size_t n,
                                                     const std::uint8_t *& cursor, std::size_t & remaining,
                                                     std::span<const std::int64_t> dictionary);

// Token expanders: write `count` values from dst[position] on and return the last.
// Kind 3: each value is the previous one plus `delta`.
std::uint64_t rle_delta_decode_inplace(std::uint64_t * dst, std::size_t position, std::uint64_t value,
                                       std::uint64_t delta, std::size_t count) noexcept;
std::uint32_t rle_delta_decode_inplace(std::uint32_t * dst, std::size_t position, std::uint32_t value,
                                       std::uint32_t delta, std::size_t count) noexcept;
// Kind 4: each step adds `step` to the running `difference`, then the value.
void delta_delta_rle_decompress(std::uint64_t * dst, std::size_t position, std::uint64_t & difference,
                                std::uint64_t & value, std::uint64_t step, std::size_t count) noexcept;

} // namespace yvo::compression
