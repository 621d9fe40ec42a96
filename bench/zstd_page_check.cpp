// The check that every Huffman and FSE stream of a ZSTD page ends exactly
// with its last code, timed beside libzstd's decompression of the same
// pages: the pages of the IMPORT benchmark's ZSTD Parquet file of 3 000 000
// rows (bench_import_copy, statement_import_zstd_parquet_rows), its four
// columns' PLAIN values in row groups of 131 072 rows and pages of at most
// 1 MiB, each compressed as the Parquet writer compresses a page. An import
// paid both on one core a page: the counter "ratio" is what the check adds
// to the decompression.

#include "formats/parquet/page_codecs.hpp"
#include "formats/parquet/zstd_streams.hpp"
#include "once_through.hpp"
#include "side_by_side.hpp"

#include <benchmark/benchmark.h>
#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

namespace pq = yvo::formats::parquet;
using bytes = std::vector<std::uint8_t>;

struct zstd_page
{
    bytes frame;
    std::size_t size = 0;
};

void add_pages(const bytes & values, std::vector<zstd_page> & pages)
{
    constexpr std::size_t page_limit = std::size_t{1} << 20;
    for (std::size_t at = 0; at < values.size(); at += page_limit) {
        const std::size_t size = std::min(page_limit, values.size() - at);
        zstd_page page;
        page.size = size;
        pq::compress(pq::codec::zstd, std::nullopt, {values.data() + at, size}, page.frame);
        pages.push_back(std::move(page));
    }
}

template <typename T> void append_value(bytes & out, T value)
{
    const auto at = out.size();
    out.resize(at + sizeof value);
    std::memcpy(out.data() + at, &value, sizeof value);
}

// The rows of the IMPORT benchmark: times 0.4 s apart, doubles and int64s
// that rise by a step, and 977 names.
std::vector<zstd_page> import_pages(std::int64_t rows)
{
    constexpr std::int64_t first_ns = std::int64_t{1'704'067'200} * 1'000'000'000;
    constexpr std::int64_t group_rows = 1 << 17;
    std::vector<zstd_page> pages;
    for (std::int64_t start = 0; start < rows; start += group_rows) {
        const std::int64_t end = std::min(rows, start + group_rows);
        bytes times;
        bytes reals;
        bytes ints;
        bytes texts;
        for (std::int64_t r = start; r < end; ++r) {
            append_value(times, first_ns + r * 400'000'000);
            append_value(reals, static_cast<double>(r) * 0.25 - 1000);
            append_value(ints, r * 7919 - 1'000'000'000);
            const std::string text = "name " + std::to_string(r % 977);
            append_value(texts, static_cast<std::uint32_t>(text.size()));
            texts.insert(texts.end(), text.begin(), text.end());
        }
        for (const bytes * column : {&times, &reals, &ints, &texts})
            add_pages(*column, pages);
    }
    return pages;
}

// The pages, once checked as the Parquet reader checks them; false when it
// refuses one.
bool import_pages_ready(benchmark::State & state, const std::vector<zstd_page> & pages, bytes & out)
{
    std::size_t largest = 0;
    for (const zstd_page & page : pages)
        largest = std::max(largest, page.size);
    out.resize(largest);
    for (const zstd_page & page : pages)
        if (!pq::zstd_streams_end_exactly(page.frame)) {
            state.SkipWithError("a page libzstd wrote was refused");
            return false;
        }
    state.counters["pages"] = static_cast<double>(pages.size());
    return true;
}

std::size_t libzstd_decompression(const std::vector<zstd_page> & pages, bytes & out)
{
    std::size_t written = 0;
    for (const zstd_page & page : pages)
        written += ZSTD_decompress(out.data(), page.size, page.frame.data(), page.frame.size());
    return written;
}

void zstd_page_check_beside_decompression(benchmark::State & state)
{
    const std::vector<zstd_page> pages = import_pages(yvo::bench::once_sized<std::int64_t>(3'000'000));
    bytes out;
    if (!import_pages_ready(state, pages, out)) return;
    yvo::bench::side_by_side(
        state,
        [&pages] {
            std::size_t exact = 0;
            for (const zstd_page & page : pages)
                exact += pq::zstd_streams_end_exactly(page.frame) ? 1 : 0;
            return exact;
        },
        [&pages, &out] { return libzstd_decompression(pages, out); });
}

BENCHMARK(zstd_page_check_beside_decompression)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(yvo::bench::once_iterations(10));

} // namespace YVO_FILE_ID
