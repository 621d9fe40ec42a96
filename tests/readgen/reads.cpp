#include "readgen/reads.hpp"

#include "readgen/arrow_ipc_stream.hpp"
#include "readgen/read_cells.hpp"

#include <yvo/yvo.h>

#include <fmt/format.h>

#include <string_view>

namespace yvo::readgen {

namespace {

std::string failure_of(yvo_handle_t handle, const char * call, yvo_error_t code)
{
    const yvo_string_t * message = nullptr;
    yvo_error_t last = 0;
    std::string text;
    if (yvo_get_last_error(handle, &last, &message) == yvo_e_ok && message != nullptr) {
        text.assign(message->data, message->length);
        yvo_release(handle, message);
    }
    return fmt::format("{} gave {:#x}: {}", call, code, text);
}

// Appends a flat block's rows: its times and each column's cells.
void append_block(const yvo_exp_batch_push_table_data_t & block, observed & out)
{
    // A random read without rows has no arrays at all.
    if (block.columns == nullptr) return;
    if (out.names.empty())
        for (std::size_t c = 0; c < block.column_count; ++c)
            out.names.emplace_back(block.columns[c].name);
    if (out.columns.size() != block.column_count) out.columns.resize(block.column_count);
    for (std::size_t r = 0; r < block.row_count; ++r)
        out.times.push_back(block.timestamps[r]);
    for (std::size_t c = 0; c < block.column_count; ++c)
        for (std::size_t r = 0; r < block.row_count; ++r)
            out.columns[c].push_back(flat_cell(block.columns[c], r));
}

// The record batch of one Arrow stream: a struct whose children are the
// columns; "$timestamp" among them gives the row times too.
void append_stream(ArrowArrayStream & stream, observed & out, arrow_ipc_stream & ipc)
{
    ArrowSchema schema{};
    if (stream.get_schema(&stream, &schema) != 0) {
        out.failure = "get_schema failed";
        return;
    }
    ArrowArray batch{};
    while (out.failure.empty() && stream.get_next(&stream, &batch) == 0 && batch.release != nullptr) {
        if (out.names.empty())
            for (std::int64_t c = 0; c < schema.n_children; ++c)
                out.names.emplace_back(schema.children[c]->name);
        if (out.columns.size() != out.names.size()) out.columns.resize(out.names.size());
        std::vector<arrow_column_view> views;
        for (std::int64_t c = 0; c < schema.n_children && c < batch.n_children; ++c) {
            append_arrow_cells(*schema.children[c], *batch.children[c],
                               out.columns[static_cast<std::size_t>(c)], out.failure);
            views.push_back({schema.children[c], batch.children[c]});
        }
        ipc.add(views);
        batch.release(&batch);
    }
    schema.release(&schema);
}

// The row times of an Arrow read are its "$timestamp" column.
void times_from_column(observed & out)
{
    for (std::size_t c = 0; c < out.names.size(); ++c)
        if (out.names[c] == "$timestamp")
            for (const auto & value : out.columns[c])
                out.times.push_back(value.index() == 3 ? std::get<yvo_timespec_t>(value)
                                                       : yvo_timespec_t{-1, -1});
}

} // namespace

observed bulk_read(yvo_handle_t handle, const std::vector<const drawn_table *> & tables,
                   const std::vector<std::vector<yvo_ts_range_t>> & ranges,
                   const std::vector<std::string> & columns, std::size_t block_rows, bool arrow)
{
    observed out;
    arrow_ipc_stream ipc;
    std::vector<yvo_bulk_reader_table_t> read;
    for (std::size_t t = 0; t < tables.size(); ++t)
        read.push_back(
            {tables[t]->name.c_str(), ranges[t].empty() ? nullptr : ranges[t].data(), ranges[t].size()});
    std::vector<const char *> names;
    for (const auto & name : columns)
        names.push_back(name.c_str());
    yvo_bulk_reader_t reader = nullptr;
    const yvo_error_t fetched = yvo_bulk_reader_fetch(handle, names.empty() ? nullptr : names.data(),
                                                      names.size(), read.data(), read.size(), &reader);
    if (fetched != yvo_e_ok) {
        out.failure = failure_of(handle, "yvo_bulk_reader_fetch", fetched);
        return out;
    }
    for (;;) {
        if (arrow) {
            ArrowArrayStream * stream = nullptr;
            const yvo_error_t code = yvo_bulk_reader_get_data_arrow(reader, &stream, block_rows);
            if (code == yvo_e_iterator_end) break;
            if (code != yvo_e_ok) {
                out.failure = failure_of(handle, "yvo_bulk_reader_get_data_arrow", code);
                break;
            }
            append_stream(*stream, out, ipc);
            yvo_release(handle, stream);
        } else {
            yvo_exp_batch_push_table_data_t * block = nullptr;
            const yvo_error_t code = yvo_bulk_reader_get_data(reader, &block, block_rows);
            if (code == yvo_e_iterator_end) break;
            if (code != yvo_e_ok) {
                out.failure = failure_of(handle, "yvo_bulk_reader_get_data", code);
                break;
            }
            append_block(*block, out);
            yvo_release(handle, block);
        }
        if (!out.failure.empty()) break;
    }
    yvo_release(handle, reader);
    if (arrow) {
        times_from_column(out);
        if (!ipc.bytes.empty()) out.ipc = ipc.finish();
        if (!ipc.failure.empty() && out.failure.empty()) out.failure = ipc.failure;
    }
    return out;
}

observed local_read(yvo_handle_t handle, const drawn_table & table,
                    const std::vector<yvo_ts_range_t> & ranges, bool stream)
{
    observed out;
    std::vector<yvo_ts_column_info_t> infos;
    for (const auto & column : table.columns) {
        infos.push_back({column.name.c_str(), column.type});
        out.names.push_back(column.name);
    }
    out.columns.resize(infos.size());
    yvo_local_table_t reader = nullptr;
    yvo_error_t code =
        yvo_ts_local_table_init(handle, table.name.c_str(), infos.data(), infos.size(), &reader);
    if (code != yvo_e_ok) {
        out.failure = failure_of(handle, "yvo_ts_local_table_init", code);
        return out;
    }
    code = stream ? yvo_ts_table_stream_ranges(reader, ranges.data(), ranges.size())
                  : yvo_ts_table_get_ranges(reader, ranges.data(), ranges.size());
    if (code != yvo_e_ok)
        out.failure =
            failure_of(handle, stream ? "yvo_ts_table_stream_ranges" : "yvo_ts_table_get_ranges", code);
    yvo_timespec_t time{};
    while (out.failure.empty() && (code = yvo_ts_table_next_row(reader, &time)) == yvo_e_ok) {
        out.times.push_back(time);
        for (std::size_t c = 0; c < infos.size(); ++c) {
            cell value;
            yvo_error_t got = yvo_e_ok;
            switch (infos[c].type) {
            case yvo_ts_column_double: {
                double d = 0;
                got = yvo_ts_row_get_double(reader, c, &d);
                if (got == yvo_e_ok) value = d;
                break;
            }
            case yvo_ts_column_int64: {
                std::int64_t i = 0;
                got = yvo_ts_row_get_int64(reader, c, &i);
                if (got == yvo_e_ok) value = i;
                break;
            }
            case yvo_ts_column_timestamp: {
                yvo_timespec_t t{};
                got = yvo_ts_row_get_timestamp(reader, c, &t);
                if (got == yvo_e_ok) value = t;
                break;
            }
            case yvo_ts_column_blob: {
                const void * data = nullptr;
                std::size_t size = 0;
                got = yvo_ts_row_get_blob_no_copy(reader, c, &data, &size);
                if (got == yvo_e_ok) value = std::string(static_cast<const char *>(data), size);
                break;
            }
            default: {
                const char * data = nullptr;
                std::size_t size = 0;
                got = yvo_ts_row_get_string_no_copy(reader, c, &data, &size);
                if (got == yvo_e_ok) value = std::string(data, size);
                break;
            }
            }
            if (got != yvo_e_ok && got != yvo_e_element_not_found) {
                out.failure = failure_of(handle, "a cell read of the local table", got);
                break;
            }
            out.columns[c].push_back(value);
        }
    }
    if (out.failure.empty() && code != yvo_e_iterator_end)
        out.failure = failure_of(handle, "yvo_ts_table_next_row", code);
    yvo_release(handle, reader);
    return out;
}

std::pair<observed, observed> query_read(yvo_handle_t handle, const std::string & text)
{
    observed table;
    observed arrow;
    yvo_query_result_t * result = nullptr;
    const yvo_error_t code = yvo_query(handle, text.c_str(), &result);
    if (code != yvo_e_ok || result == nullptr) {
        table.failure = failure_of(handle, "yvo_query", code);
        if (result != nullptr) yvo_release(handle, result);
        arrow.failure = table.failure;
        return {table, arrow};
    }
    table.columns.resize(result->column_count);
    for (std::size_t c = 0; c < result->column_count; ++c) {
        table.names.emplace_back(result->column_names[c].data, result->column_names[c].length);
        for (std::size_t r = 0; r < result->row_count; ++r)
            table.columns[c].push_back(result_cell(result->rows[r][c]));
    }
    times_from_column(table);

    yvo_query_arrow_result_t * exported = nullptr;
    const yvo_error_t converted = yvo_query_to_arrow(handle, result, &exported);
    if (converted != yvo_e_ok) {
        arrow.failure = failure_of(handle, "yvo_query_to_arrow", converted);
    } else {
        arrow.columns.resize(exported->column_count);
        std::vector<arrow_column_view> views;
        for (std::size_t c = 0; c < exported->column_count; ++c) {
            const auto & column = exported->columns[c];
            arrow.names.emplace_back(column.schema.name);
            append_arrow_cells(column.schema, column.array, arrow.columns[c], arrow.failure);
            views.push_back({&column.schema, &column.array});
        }
        times_from_column(arrow);
        arrow_ipc_stream ipc;
        if (ipc.add(views))
            arrow.ipc = ipc.finish();
        else if (arrow.failure.empty())
            arrow.failure = ipc.failure;
        yvo_release(handle, exported);
    }
    yvo_release(handle, result);
    return {table, arrow};
}

observed random_read(yvo_handle_t handle, const drawn_table & table, const std::vector<std::string> & columns,
                     const std::vector<yvo_ts_range_t> & ranges)
{
    observed out;
    std::vector<const char *> names{"$timestamp"};
    for (const auto & name : columns)
        names.push_back(name.c_str());
    yvo_random_reader_t reader = nullptr;
    yvo_error_t code =
        yvo_random_reader_init(handle, table.name.c_str(), names.data(), names.size(), nullptr, &reader);
    if (code != yvo_e_ok) {
        out.failure = failure_of(handle, "yvo_random_reader_init", code);
        return out;
    }
    yvo_exp_batch_push_table_data_t data{};
    code = yvo_random_reader_fetch(reader, ranges.data(), ranges.size(), &data);
    if (code != yvo_e_ok)
        out.failure = failure_of(handle, "yvo_random_reader_fetch", code);
    else
        append_block(data, out);
    if (out.names.empty())
        for (const auto & name : columns)
            out.names.push_back(name);
    out.columns.resize(out.names.size());
    yvo_release(handle, reader);
    return out;
}

} // namespace yvo::readgen
