// The Parquet reader over arbitrary file bytes: footer, page headers, every
// codec and encoding, and the conversion to Arrow arrays. Faults must end in
// format_error (or no memory past the limits), never in a crash, a leak or an
// allocation sized by an unchecked count.

#include "formats/arrow/builders.hpp"
#include "formats/parquet/file_reader.hpp"
#include "formats/parquet/format_error.hpp"

#include <cstddef>
#include <cstdint>
#include <new>

// A Brotli page's stream names its decoder's window, up to 16 MiB without
// the large windows the reader never enables: that much from a few bytes is
// the codec's rightful cost, and only larger requests are findings.
extern "C" std::size_t yvo_fuzz_allocation_ceiling()
{
    return std::size_t{17} << 20;
}

extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    namespace pq = yvo::formats::parquet;
    // Small enough that no single allocation passes the guard's floor.
    pq::reader_limits limits;
    limits.max_rows_per_row_group = 1 << 16;
    limits.max_page_bytes = 1 << 18;
    limits.max_column_bytes = 1 << 18;
    try {
        pq::file_reader reader{pq::make_memory_source({data, size}), limits};
        while (reader.read_row_group()) {
        }
    } catch (const pq::format_error &) {
    } catch (const yvo::formats::arrow::status_error &) {
    } catch (const std::bad_alloc &) {
    }
    return 0;
}
