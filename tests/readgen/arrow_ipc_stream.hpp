#pragma once

// Arrow columns handed out through the C data interface, written as an
// Arrow IPC stream (a schema message, one record batch, the end marker) so
// that the Arrow project's own reader can read exactly the buffers the
// library exported: validity bitmaps, offsets and values are copied as they
// stand, only moved to start at slot 0. Takes the formats the readers give:
// null, float64, int64, timestamp in nanoseconds, utf8 and binary.

#include <yvo/arrow_c_interface.h>

#include <cstdint>
#include <string>
#include <vector>

namespace yvo::readgen {

struct arrow_column_view
{
    const ArrowSchema * schema = nullptr;
    const ArrowArray * array = nullptr;
};

// A stream of record batches of one schema (the first batch's): each
// batch added in turn, then the end marker.
struct arrow_ipc_stream
{
    std::vector<std::uint8_t> bytes;
    // Set when a batch could not be written (a format it does not write,
    // columns of different lengths); nothing more is added then.
    std::string failure;

    bool add(const std::vector<arrow_column_view> & columns);
    // The stream so far, closed.
    std::vector<std::uint8_t> finish() const;
};

} // namespace yvo::readgen
