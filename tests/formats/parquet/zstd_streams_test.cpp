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

} // namespace YVO_FILE_ID
