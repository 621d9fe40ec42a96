#pragma once

// The records of delimited text as the CSV import reader reads them: one
// record from a position, its cells as ranges of the input (or of scratch
// text where quotes made them differ), and the text columns they are
// appended to. Shared by the reader's sequential loop and by the pieces of
// a block it reads side by side.

#include "formats/arrow/array_data.hpp"
#include "formats/csv/blob_text.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace yvo::query::csv {

// One cell of the row being read: a range of the input, or of the row's
// scratch text when quotes made it differ from the input.
struct cell_range
{
    const char * data;
    std::size_t size;
    bool in_scratch;
    std::size_t scratch_at;
};

enum class record_status
{
    complete,
    incomplete,
    unclosed_quote,
};

// The text a cell holds: a quoted cell's bytes as they are, so that a
// value written between quotes comes back whole; an unquoted cell's without
// the spaces and tabs at its ends, which hand-written files put around
// their values.
std::string_view cell_text(const cell_range & cell, const std::string & scratch) noexcept;

// Reads one record starting at `p`. With `final` the input ends at `end`;
// otherwise a record that reaches `end` is incomplete. `ends_cell` marks the
// delimiter, CR and LF.
record_status read_record(const char *& p, const char * end, bool final, char delimiter, char quote,
                          const std::array<bool, 256> & ends_cell, std::vector<cell_range> & cells,
                          std::string & scratch);

// Copies a cell's bytes: short cells with a few fixed-size moves (two that
// may overlap) instead of a call per cell.
void copy_cell_bytes(std::byte * to, const char * from, std::size_t size) noexcept;

struct text_column
{
    std::shared_ptr<formats::arrow::array_data> data;

    // The offsets grow in steps and are written in place; `finish` cuts
    // them to one more than the rows.
    void append(const char * bytes, std::size_t size)
    {
        copy_cell_bytes(data->values.extend(size), bytes, size);
        make_room(1);
        offsets_end()[0] = static_cast<std::int32_t>(data->values.size());
        ++data->length;
    }

    // A cell of a column bound for a blob: the bytes its text form stands
    // for (blob_text.hpp).
    void append_blob(const char * text, std::size_t size)
    {
        const std::size_t at = data->values.size();
        data->values.shrink(at + decode_blob_text(data->values.extend(size), text, size));
        make_room(1);
        offsets_end()[0] = static_cast<std::int32_t>(data->values.size());
        ++data->length;
    }

    // Room for the offsets of `rows` more rows.
    void make_room(std::size_t rows)
    {
        auto & offsets = data->offsets;
        const auto row = static_cast<std::size_t>(data->length);
        if (row + rows + 1 > offsets.size())
            offsets.resize(std::max<std::size_t>({2 * offsets.size(), 4096, row + rows + 1}));
    }
    // Where the offset that ends the next row goes.
    std::int32_t * offsets_end() noexcept { return data->offsets.data() + data->length + 1; }

    void finish() { data->offsets.resize(static_cast<std::size_t>(data->length) + 1); }
};

} // namespace yvo::query::csv
