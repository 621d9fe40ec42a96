// The check of ZSTD frames' entropy-coded streams passes every frame libzstd
// writes: a page it refuses is a damaged page, never one of another writer
// read wrongly. Its refusals of damaged frames are in parquet_reader_test.

#include "formats/parquet/zstd_streams.hpp"

#include <zstd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using bytes = std::vector<std::uint8_t>;
namespace pq = yvo::formats::parquet;

// Inputs of the shapes Parquet pages have, of sizes from none to several
// blocks of 128 KiB: incompressible bytes, few distinct bytes, rising
// int64 times, doubles, runs, and levels of ones with nulls among them.
std::vector<bytes> page_shaped_inputs()
{
    std::mt19937_64 random{20240601};
    std::vector<bytes> inputs;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{37}, std::size_t{300},
                                   std::size_t{5000}, std::size_t{70000}, std::size_t{300000}}) {
        bytes noise(size);
        for (auto & b : noise)
            b = static_cast<std::uint8_t>(random());
        inputs.push_back(noise);
        bytes few(size);
        for (auto & b : few)
            b = "aaaabbbcd \n0123"[random() % 15];
        inputs.push_back(few);
        bytes times(size / 8 * 8);
        std::int64_t t = 1'704'067'200'000'000'000;
        for (std::size_t i = 0; i + 8 <= times.size(); i += 8) {
            t += static_cast<std::int64_t>(random() % 1'000'000'000);
            std::memcpy(times.data() + i, &t, 8);
        }
        inputs.push_back(times);
        bytes doubles(size / 8 * 8);
        for (std::size_t i = 0; i + 8 <= doubles.size(); i += 8) {
            const double d = static_cast<double>(random() % 100000) / 7.0;
            std::memcpy(doubles.data() + i, &d, 8);
        }
        inputs.push_back(doubles);
        bytes runs;
        while (runs.size() < size)
            runs.insert(runs.end(), 1 + random() % 60,
                        static_cast<std::uint8_t>(random() % 4 == 0 ? 0 : 0xFF));
        runs.resize(size);
        inputs.push_back(runs);
    }
    return inputs;
}

bytes compressed(const bytes & input, int level, bool checksum)
{
    ZSTD_CCtx * context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, checksum ? 1 : 0);
    bytes out(ZSTD_compressBound(input.size()));
    const std::size_t length = ZSTD_compress2(context, out.data(), out.size(), input.data(), input.size());
    ZSTD_freeCCtx(context);
    EXPECT_FALSE(ZSTD_isError(length)) << ZSTD_getErrorName(length);
    out.resize(length);
    return out;
}

TEST(zstd_streams, every_frame_libzstd_writes_ends_exactly)
{
    const auto inputs = page_shaped_inputs();
    for (const int level : {-5, 1, 3, 9, 19})
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            const bytes frame = compressed(inputs[i], level, i % 2 == 0);
            EXPECT_TRUE(pq::zstd_streams_end_exactly(frame))
                << "level " << level << ", input " << i << " of " << inputs[i].size() << " bytes";
        }
}

TEST(zstd_streams, frames_back_to_back_and_skippable_frames_are_walked_whole)
{
    const auto inputs = page_shaped_inputs();
    bytes frames = compressed(inputs[7], 3, false);
    const bytes skippable = {0x5A, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 1, 2, 3};
    frames.insert(frames.end(), skippable.begin(), skippable.end());
    const bytes second = compressed(inputs[8], 1, true);
    frames.insert(frames.end(), second.begin(), second.end());
    EXPECT_TRUE(pq::zstd_streams_end_exactly(frames));
    // A frame cut short, or followed by bytes that are no frame.
    EXPECT_FALSE(pq::zstd_streams_end_exactly({frames.data(), frames.size() - 1}));
    frames.push_back(0x00);
    EXPECT_FALSE(pq::zstd_streams_end_exactly(frames));
}

// Frames put together bit by bit, whose streams end exactly or do not by
// construction: a frame of no window size, of compressed blocks whose
// literals are raw or Huffman-coded with the codes of 'a' to 'd' (one bit
// for 'd'), and whose sequences take codes of one symbol each (RLE tables)
// or repeat the last block's.
struct frame_parts
{
    static bytes frame(const std::vector<bytes> & blocks)
    {
        bytes out = {0x28, 0xB5, 0x2F, 0xFD, 0x00, 0x00};
        for (std::size_t b = 0; b < blocks.size(); ++b) {
            const std::size_t header = blocks[b].size() << 3 | 2 << 1 | (b + 1 == blocks.size() ? 1 : 0);
            out.insert(out.end(), {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                                   static_cast<std::uint8_t>(header >> 16)});
            out.insert(out.end(), blocks[b].begin(), blocks[b].end());
        }
        return out;
    }

    // A backward stream of `ones` one bits, read before its end mark.
    static bytes ones_stream(std::size_t ones)
    {
        bytes out((ones + 8) / 8);
        for (std::size_t bit = 0; bit <= ones; ++bit)
            out[bit / 8] |= static_cast<std::uint8_t>(1u << (bit % 8));
        return out;
    }

    static bytes zeros_stream(std::size_t zeros)
    {
        bytes out((zeros + 8) / 8);
        out[zeros / 8] = static_cast<std::uint8_t>(1u << (zeros % 8));
        return out;
    }

    static bytes raw_literals(std::size_t count)
    {
        bytes out = {static_cast<std::uint8_t>(count << 4 | 1 << 2), static_cast<std::uint8_t>(count >> 4)};
        out.insert(out.end(), count, 'x');
        return out;
    }

    // `count` literals, all 'd', in one stream or in four.
    static bytes huffman_literals(std::size_t count, const std::vector<std::size_t> & stream_bits)
    {
        // Weights of symbols 0 to 99 ('a' and 'b' 1, 'c' 2); 'd' takes the rest.
        bytes tree = {127 + 100};
        tree.resize(1 + 50);
        tree[1 + 97 / 2] |= 1;
        tree[1 + 98 / 2] |= 1 << 4;
        tree[1 + 99 / 2] |= 2;
        bytes section = tree;
        if (stream_bits.size() == 4)
            for (std::size_t s = 0; s < 3; ++s) {
                const std::size_t size = ones_stream(stream_bits[s]).size();
                section.insert(section.end(),
                               {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)});
            }
        for (const std::size_t bits : stream_bits) {
            const bytes stream = ones_stream(bits);
            section.insert(section.end(), stream.begin(), stream.end());
        }
        const std::uint32_t header = 2 | (stream_bits.size() == 4 ? 1u : 0u) << 2 |
                                     static_cast<std::uint32_t>(count) << 4 |
                                     static_cast<std::uint32_t>(section.size()) << 14;
        bytes out = {static_cast<std::uint8_t>(header), static_cast<std::uint8_t>(header >> 8),
                     static_cast<std::uint8_t>(header >> 16)};
        out.insert(out.end(), section.begin(), section.end());
        return out;
    }

    // `count` sequences of literal length code `ll`, offset code 0 (the last
    // offset) and match length code `ml` (or the last block's codes), their
    // extra bits in a stream of `bits` zeros.
    static bytes sequences(std::size_t count, int ll, int ml, std::size_t bits)
    {
        bytes out = {static_cast<std::uint8_t>(count)};
        if (ll < 0) {
            out.push_back(0xFC);
        } else {
            out.push_back(0x54);
            out.insert(out.end(), {static_cast<std::uint8_t>(ll), 0, static_cast<std::uint8_t>(ml)});
        }
        const bytes stream = zeros_stream(bits);
        out.insert(out.end(), stream.begin(), stream.end());
        return out;
    }
};

// Literal length code 16 is 16 and one extra bit, 20 is 24 and two; match
// length code 32 is 35 and one extra bit: each sequence of such codes takes
// that many bits, the RLE tables none. libzstd 1.5 decodes to their size the
// frames whose sequences are a bit short (the last code read past the
// stream's first bit), and those of long Huffman streams a code short or a
// bit over.
TEST(zstd_streams, streams_that_end_before_or_after_their_last_code_are_found)
{
    using f = frame_parts;
    const auto block = [](const bytes & literals, const bytes & sequences) {
        bytes out = literals;
        out.insert(out.end(), sequences.begin(), sequences.end());
        return out;
    };
    const auto walked = [&](std::size_t a, std::size_t c, std::size_t d) {
        return f::frame({block(f::raw_literals(12 * 16), f::sequences(12, 16, 0, a)),
                         block(f::raw_literals(5), f::sequences(5, 1, 32, 5)),
                         block(f::raw_literals(7 * 24), f::sequences(7, 20, 0, c)),
                         block(f::raw_literals(3 * 24), f::sequences(3, -1, 0, d))});
    };
    const auto one_block = [&](std::size_t literals, std::size_t count, int ll, int ml, std::size_t bits) {
        return f::frame({block(f::raw_literals(literals), f::sequences(count, ll, ml, bits))});
    };
    const auto huffman_block = [&](std::size_t count, const std::vector<std::size_t> & stream_bits) {
        return f::frame({block(f::huffman_literals(count, stream_bits), {0})});
    };
    struct frame_case
    {
        const char * name;
        bytes frame;
        bool exact;
    };
    const std::vector<frame_case> cases = {
        {"sequences of no bits", one_block(10, 10, 1, 0, 0), true},
        {"sequences of no bits, a bit over", one_block(10, 10, 1, 0, 1), false},
        {"match lengths' extra bits", one_block(10, 10, 1, 32, 10), true},
        {"match lengths' extra bits, one short", one_block(10, 10, 1, 32, 9), false},
        {"match lengths' extra bits, one over", one_block(10, 10, 1, 32, 11), false},
        {"literal lengths' extra bits", one_block(160, 10, 16, 0, 10), true},
        {"literal lengths' extra bits, one short", one_block(160, 10, 16, 0, 9), false},
        {"literal lengths' extra bits, one over", one_block(160, 10, 16, 0, 11), false},
        {"more literals than the block holds", one_block(159, 10, 16, 0, 10), false},
        // Four blocks: the first walked beside the third, the second with no
        // walk between them, the fourth repeating the third's tables alone.
        {"blocks walked side by side", walked(12, 14, 6), true},
        {"blocks walked side by side, the first a bit short", walked(11, 14, 6), false},
        {"blocks walked side by side, the third a bit over", walked(12, 15, 6), false},
        {"blocks walked side by side, the last a bit short", walked(12, 14, 5), false},
        {"one Huffman stream", huffman_block(20, {20}), true},
        {"one Huffman stream, a code short", huffman_block(20, {19}), false},
        {"one Huffman stream, a bit over", huffman_block(20, {21}), false},
        {"four Huffman streams", huffman_block(38, {10, 10, 10, 8}), true},
        {"four Huffman streams, the second a code short", huffman_block(38, {10, 9, 10, 8}), false},
        {"four Huffman streams, the last a bit over", huffman_block(38, {10, 10, 10, 9}), false},
        {"four long Huffman streams", huffman_block(1000, {250, 250, 250, 250}), true},
        {"four long Huffman streams, the first a code short", huffman_block(1000, {249, 250, 250, 250}),
         false},
        {"four long Huffman streams, the third a bit over", huffman_block(1000, {250, 250, 251, 250}), false},
    };
    bytes out(1 << 16);
    for (const auto & c : cases) {
        EXPECT_EQ(pq::zstd_streams_end_exactly(c.frame), c.exact) << c.name;
        // The whole frames are frames libzstd reads.
        if (c.exact) {
            EXPECT_FALSE(
                ZSTD_isError(ZSTD_decompress(out.data(), out.size(), c.frame.data(), c.frame.size())))
                << c.name;
        }
    }
}

// Pages of a column of the shapes IMPORT reads most, a MiB each (eight
// blocks): times at a fixed step, doubles and counters that rise by one
// step, short texts. Their blocks take tables of every kind, of their own
// and of the block before, and sequences of no bits.
TEST(zstd_streams, every_frame_of_page_sized_columns_ends_exactly)
{
    constexpr std::size_t values = (1 << 20) / 8;
    bytes times(values * 8);
    bytes reals(values * 8);
    bytes counts(values * 8);
    bytes texts;
    for (std::size_t r = 0; r < values; ++r) {
        const auto time = static_cast<std::int64_t>(1'704'067'200'000'000'000 + r * 1'000'000);
        const double real = static_cast<double>(r) * 0.25 - 1000;
        const auto count = static_cast<std::int64_t>(r * 3);
        std::memcpy(times.data() + r * 8, &time, 8);
        std::memcpy(reals.data() + r * 8, &real, 8);
        std::memcpy(counts.data() + r * 8, &count, 8);
        const std::string text = "s" + std::to_string(r % 1000);
        const auto length = static_cast<std::uint32_t>(text.size());
        texts.insert(texts.end(), reinterpret_cast<const std::uint8_t *>(&length),
                     reinterpret_cast<const std::uint8_t *>(&length) + 4);
        texts.insert(texts.end(), text.begin(), text.end());
    }
    const bytes * columns[] = {&times, &reals, &counts, &texts};
    for (const int level : {1, 3, 9})
        for (std::size_t c = 0; c < std::size(columns); ++c)
            EXPECT_TRUE(pq::zstd_streams_end_exactly(compressed(*columns[c], level, false)))
                << "level " << level << ", column " << c;
}

} // namespace YVO_FILE_ID
