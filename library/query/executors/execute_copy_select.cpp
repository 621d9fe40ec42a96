#include "query/executors/execute_copy_select.hpp"

#include "query/executors/execute_copy_ordered_writes.hpp"

#include "client/readers/arrow_time_overflow.hpp"
#include "client/readers/bulk_reader.hpp"
#include "client/readers/late_read_retries.hpp"
#include "client/readers/read_definition_check.hpp"
#include "client/readers/schema_name_text.hpp"
#include "client/tables/table_checks.hpp"
#include "errors/api_exception.hpp"
#include "errors/map_error.hpp"
#include "errors/result_code.hpp"
#include "formats/arrow/builders.hpp"
#include "formats/csv/csv_output.hpp"
#include "formats/parquet/file_writer.hpp"
#include "language/parse/reserved.hpp"
#include "time/time_text.hpp"
#include "util/side_by_side.hpp"
#include "util/sys/file_replacement.hpp"

#include <boost/system/error_code.hpp>
#include <fmt/format.h>
#include <tbb/scalable_allocator.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>
#include <system_error>
#include <vector>

#include <sys/stat.h>

namespace yvo::query {

namespace {

constexpr std::size_t fetch_rows = 100'000;
constexpr std::size_t rows_per_write = 10'000;

// A failure at the target: the code the system error maps to, and a
// message that names the path and the reason.
yvo_error_t copy_failure(error_trace & trace, std::string_view doing, const std::string & path, int error,
                         std::string_view reason)
{
    trace.append_error("Cannot {} '{}': {}.", doing, path, reason);
    return client::map_error(boost::system::error_code{error, boost::system::system_category()},
                             yvo_e_origin_system_local);
}

yvo_error_t copy_system_error(error_trace & trace, std::string_view doing, const std::string & path,
                              int error)
{
    return copy_failure(trace, doing, path, error, sys::replacement_error_text(error));
}

// A target COPY does not replace: a symbolic link (whose target would never
// be what is written), a folder (the system's own words), anything else that
// is not a regular file, or a file the process may not write.
yvo_error_t refuse_copy_target(error_trace & trace, const std::string & path,
                               const sys::file_refusal & refused)
{
    using enum sys::file_refusal::kind;
    const int error = refused.stands_for();
    if (refused.what == symbolic_link)
        return copy_failure(trace, "open", path, error,
                            "it is a symbolic link, and COPY does not write through one");
    if (refused.what == not_regular && !S_ISDIR(refused.mode))
        return copy_failure(trace, "open", path, error, refused.reason());
    return copy_system_error(trace, "open", path, error);
}

// Releases the handed-out object (a reader or a batch) on every way out.
struct released_handed_out
{
    client::node_client_base & client;
    const void * object = nullptr;
    ~released_handed_out() { client.objects().release(object); }
};

// The Parquet writer's bytes go to the COPY target in order, written while
// the writer encodes the rows after them; its small pieces (page headers)
// are gathered into blocks of about a mebibyte.
class ordered_sink final : public formats::parquet::byte_sink
{
  public:
    explicit ordered_sink(ordered_copy_writes & output) noexcept : output_{output} {}
    // What the writer gave before a failure still reaches the file, as it
    // would have written it at once.
    ~ordered_sink() override
    {
        if (block_.size() != 0) (void)output_.write(std::move(block_));
    }
    ordered_sink(const ordered_sink &) = delete;
    ordered_sink & operator=(const ordered_sink &) = delete;

    void write(const void * bytes, std::size_t length) override
    {
        const auto * text = static_cast<const char *>(bytes);
        block_.append(text, text + length);
        if (block_.size() >= gathered_bytes) hand_over();
    }
    // Hands over what is gathered.
    void flush() { hand_over(); }

  private:
    static constexpr std::size_t gathered_bytes = 1 << 20;

    void hand_over()
    {
        if (block_.size() == 0) return;
        if (const int failure = output_.write(std::move(block_)); failure != 0)
            throw std::system_error{failure, std::system_category()};
        block_ = copy_block{};
    }

    ordered_copy_writes & output_;
    copy_block block_;
};

formats::parquet::writer_options parquet_options_of(const client::node_client_base & client)
{
    const auto [compression, level] = client.get_parquet_compression();
    formats::parquet::writer_options options;
    options.compression = formats::parquet::codec_of_option(compression);
    // The smallest value stands for "no level configured".
    if (level != std::numeric_limits<std::int32_t>::min()) options.level = level;
    return options;
}

struct released_schema
{
    ArrowSchema schema{};
    ~released_schema()
    {
        if (schema.release != nullptr) schema.release(&schema);
    }
};

struct released_array
{
    ArrowArray array{};
    ~released_array()
    {
        if (array.release != nullptr) array.release(&array);
    }
};

// The children of `schema` that hold the selected columns, in statement
// order; empty when one of them is missing.
std::vector<std::size_t> selected_children(const ArrowSchema & schema, std::span<const char * const> names)
{
    std::vector<std::size_t> children;
    children.reserve(names.size());
    for (const char * name : names) {
        std::size_t found = 0;
        while (found < static_cast<std::size_t>(schema.n_children) &&
               std::string_view{schema.children[found]->name} != name)
            ++found;
        if (found == static_cast<std::size_t>(schema.n_children)) return {};
        children.push_back(found);
    }
    return children;
}

// Binds a writer to the batch column of its name; false when the batch
// lacks it.
bool bind_copy_writer(column_writer & writer, const yvo_exp_batch_push_table_data_t & batch)
{
    const std::size_t rows = batch.row_count;
    if (writer.name() == reserved::identifier::timestamp.name) {
        writer.set_column(batch.timestamps, batch.timestamps == nullptr ? 0 : rows);
        return true;
    }
    for (std::size_t c = 0; c < batch.column_count; ++c) {
        const yvo_exp_batch_push_column_t & column = batch.columns[c];
        if (column.name == nullptr || writer.name() != column.name) continue;
        switch (column.data_type) {
        case yvo_ts_column_double:
            writer.set_column(static_cast<const double *>(column.data), rows);
            return true;
        case yvo_ts_column_blob:
            writer.set_column(static_cast<const yvo_blob_t *>(column.data), rows);
            return true;
        case yvo_ts_column_int64:
            writer.set_column(static_cast<const std::int64_t *>(column.data), rows);
            return true;
        case yvo_ts_column_timestamp:
            writer.set_column(static_cast<const yvo_timespec_t *>(column.data), rows);
            return true;
        case yvo_ts_column_string:
        case yvo_ts_column_symbol:
            writer.set_column(static_cast<const yvo_string_t *>(column.data), rows);
            return true;
        default:
            return false;
        }
    }
    return false;
}

// The refusal of the first selected column that `table` does not list now,
// with the columns it does list; empty when it lists every one (or cannot
// be read).
std::string missing_column_refusal(client::node_client_base & client, const std::string & table,
                                   std::span<const char * const> names)
{
    const auto [schema, code] = client.ts_get_table_info(make_alias(table), client::read_from_cache::no);
    if (client::is_failure(code)) return {};
    std::string listed;
    for (const kernel::column_mapping & column : schema->columns)
        listed += fmt::format("{}{}", listed.empty() ? "" : ", ", client::schema_name_text(column.name));
    for (const char * name : names) {
        const std::string_view wanted{name};
        if (wanted == reserved::identifier::timestamp.name || wanted == reserved::identifier::table.name)
            continue;
        if (std::ranges::none_of(schema->columns, [&](const kernel::column_mapping & column) {
                return client::schema_name_text(column.name) == wanted;
            }))
            return fmt::format("Table '{}' has no column '{}', which the COPY selects; its columns are: {}.",
                               table, wanted, listed);
    }
    return {};
}

} // namespace

yvo_error_t execute_copy_select::execute()
{
    if (request_.format == nullptr) return yvo_e_internal_local;
    const ast::file_format format = request_.format->format;
    if (format != ast::file_format::csv && format != ast::file_format::tsv &&
        format != ast::file_format::parquet)
        return yvo_e_not_implemented;
    if (!request_.overwrite) return yvo_e_not_implemented;
    // Opening "" would fail as a file that does not exist, a code that
    // speaks of hosts: the statement names no file at all.
    if (request_.path.empty()) {
        results_.errors.append_error("COPY needs a file to write: the path is empty.");
        return yvo_e_invalid_argument;
    }
    // A definition changed under the read is a conflict, which the
    // statement's retries read again; its message goes to the trace.
    const auto definition_change_as_conflict = [&](auto && read) -> yvo_error_t {
        try {
            return read();
        } catch (const client::definition_changed & changed) {
            results_.errors.append_error(std::string_view{changed.what()});
            return changed.code();
        }
    };
    std::vector<yvo_ts_range_t> ranges;
    if (request_.ranges != nullptr) {
        ranges.reserve(request_.ranges->size());
        for (const time::interval & range : *request_.ranges)
            ranges.push_back(
                {{range.begin.tv_sec, range.begin.tv_nsec}, {range.end.tv_sec, range.end.tv_nsec}});
    }
    const yvo_bulk_reader_table_t table{request_.source.c_str(), ranges.data(), ranges.size()};
    yvo_bulk_reader_internal * reader = nullptr;
    // The table's check and the reader's start are one read, sent again
    // whole when a node leaves a step of it unanswered: COPY then ends
    // within the reader's three time-outs and the pauses.
    yvo_error_t checked = yvo_e_ok;
    const std::span<const char * const> selected{request_.column_names.data(), request_.column_names.size()};
    const yvo_error_t fetched = client::retry_late_read("COPY of table '" + request_.source + "'", [&] {
        checked = client::require_timeseries_table(client_, make_alias(request_.source));
        if (client::is_failure(checked)) return checked;
        return definition_change_as_conflict([&] {
            try {
                return client::ts_bulk_reader_fetch(client_, selected, {&table, 1}, reader);
            } catch (const api_exception & refused) {
                // The reader counts the columns of its arguments, which the
                // statement does not show: the column and its table are named
                // (another client may have renamed or dropped it).
                if (refused.code() != yvo_e_column_not_found) throw;
                const std::string refusal = missing_column_refusal(client_, request_.source, selected);
                if (refusal.empty()) throw;
                results_.errors.append_error(std::string_view{refusal});
                return yvo_e_column_not_found;
            }
        });
    });
    const released_handed_out release_reader{client_, reader};
    if (client::is_failure(checked)) {
        if (checked != yvo_e_invalid_argument) return checked;
        // COPY reads a table by its row times, which a table made without
        // $timestamp does not keep.
        results_.errors.append_error(
            "Table '{}' has no $timestamp column: COPY reads a table with a $timestamp "
            "column, its rows at their times. Read this table with SELECT.",
            request_.source);
        return yvo_e_not_implemented;
    }
    if (client::is_failure(fetched)) return fetched;
    if (reader == nullptr) return yvo_e_internal_local;

    // Folders made here go again when the COPY fails.
    sys::created_folders folders;
    const std::filesystem::path parent = std::filesystem::path{request_.path}.parent_path();
    if (!parent.empty())
        if (const int error = folders.create(parent); error != 0)
            return copy_system_error(results_.errors, "create the folder", parent.string(), error);

    // The rows go to a temporary file beside the target, which takes the
    // target's place only once every byte is written: a COPY that fails
    // leaves the file it was to replace as it was.
    if (const sys::file_refusal refused = sys::check_replacement_target(request_.path, true))
        return refuse_copy_target(results_.errors, request_.path, refused);
    // Gone before the folders it is in, which cannot go while they hold it.
    struct discarded_on_exit
    {
        sys::file_replacement & file;
        ~discarded_on_exit() { file.discard(); }
    } discard_target{target_};
    // A temporary that could not be removed (its folder made read-only
    // meanwhile) is named, so that nobody has to find it.
    const auto given_up = [&](yvo_error_t code) {
        target_.discard();
        if (!target_.left_behind().empty())
            results_.errors.append_error(
                "The temporary file '{}' could not be removed: {}.", target_.left_behind().string(),
                std::error_code{target_.left_behind_error(), std::generic_category()}.message());
        return code;
    };
    // The locks another local user holds on the folder (or on the file COPY
    // replaces) are waited for no longer than a call is, all together.
    target_.set_lock_wait(std::chrono::milliseconds{client_.get_timeout().second});
    if (const int error = target_.create(request_.path); error != 0)
        return copy_system_error(results_.errors, "open", request_.path, error);
    const yvo_error_t code = definition_change_as_conflict([&] {
        return format == ast::file_format::parquet ? read_write_parquet_loop(request_.path, *reader)
                                                   : read_write_csv_loop(request_.path, *reader);
    });
    if (client::is_failure(code)) return given_up(code);
    if (const int error = target_.commit(); error != 0)
        return given_up(copy_system_error(results_.errors, "write", request_.path, error));
    folders.keep();
    return yvo_e_ok;
}

yvo_error_t execute_copy_select::read_write_csv_loop(const std::string & path,
                                                     yvo_bulk_reader_internal & reader)
{
    const ast::file_format_args & format = *request_.format;
    ordered_copy_writes output{target_.fd()};
    const auto write_failure = [&](int failure) {
        return copy_system_error(results_.errors, "write", path, failure);
    };

    std::vector<column_writer> writers;
    writers.reserve(request_.column_names.size());
    for (const char * name : request_.column_names)
        writers.emplace_back(name, format);
    if (format.has_header) {
        copy_block header;
        write_header(header, writers, format);
        if (const int failure = output.write(std::move(header)); failure != 0) return write_failure(failure);
    }

    auto & bulk = static_cast<client::bulk_reader &>(reader);
    yvo_error_t fetched = yvo_e_ok;
    std::size_t piece_bytes = 0;
    for (;;) {
        yvo_exp_batch_push_table_data_t * batch = nullptr;
        fetched = bulk.get_data(batch, fetch_rows);
        const released_handed_out release_batch{client_, batch};
        if (fetched == yvo_e_iterator_end || client::is_failure(fetched) || batch == nullptr) break;
        for (column_writer & writer : writers)
            if (!bind_copy_writer(writer, *batch)) return yvo_e_internal_local;
        // Pieces of rows_per_write rows formatted side by side on the oneTBB
        // workers, each written with one write loop, in order.
        const std::size_t rows = batch->row_count;
        const std::size_t count = (rows + rows_per_write - 1) / rows_per_write;
        std::vector<copy_block> pieces(count);
        std::vector<std::vector<column_writer>> forks(count);
        util::run_side_by_side(count, [&](std::size_t p) {
            for (const column_writer & writer : writers)
                forks[p].push_back(writer.fork());
            pieces[p].reserve(piece_bytes);
            const std::size_t end = std::min(rows, (p + 1) * rows_per_write);
            for (std::size_t row = p * rows_per_write; row < end; ++row)
                write_row(pieces[p], forks[p], row, format);
        });
        for (std::size_t p = 0; p < count; ++p) {
            for (std::size_t w = 0; w < writers.size(); ++w)
                writers[w].merge_dropped(forks[p][w]);
            piece_bytes = std::max(piece_bytes, pieces[p].size());
            if (const int failure = output.write(std::move(pieces[p])); failure != 0)
                return write_failure(failure);
        }
    }
    if (const int failure = output.finish(); failure != 0) return write_failure(failure);
    for (const column_writer & writer : writers)
        if (writer.dropped_bytes() != 0)
            results_.errors.append_error("{} invalid UTF-8 bytes dropped in column '{}'",
                                         writer.dropped_bytes(), writer.name());
    return fetched;
}

yvo_error_t execute_copy_select::read_write_parquet_loop(const std::string & path,
                                                         yvo_bulk_reader_internal & reader)
{
    auto & bulk = static_cast<client::bulk_reader &>(reader);
    std::optional<ordered_copy_writes> output;
    std::optional<ordered_sink> sink;
    std::optional<formats::parquet::file_writer> writer;
    const auto open_writer = [&](std::vector<formats::parquet::column_spec> columns) -> yvo_error_t {
        output.emplace(target_.fd());
        sink.emplace(*output);
        writer.emplace(*sink, std::move(columns), parquet_options_of(client_));
        return yvo_e_ok;
    };
    try {
        yvo_error_t fetched = yvo_e_ok;
        for (;;) {
            ArrowArrayStream * stream = nullptr;
            fetched = bulk.get_data(stream, fetch_rows);
            const released_handed_out release_stream{client_, stream};
            if (fetched == yvo_e_iterator_end || client::is_failure(fetched) || stream == nullptr) break;
            released_schema schema;
            if (stream->get_schema(stream, &schema.schema) != 0) return yvo_e_internal_local;
            const std::vector<std::size_t> children = selected_children(schema.schema, request_.column_names);
            if (children.size() != request_.column_names.size()) return yvo_e_internal_local;
            for (;;) {
                released_array batch;
                if (stream->get_next(stream, &batch.array) != 0) return yvo_e_internal_local;
                if (batch.array.release == nullptr) break;
                if (!writer) {
                    std::vector<formats::parquet::column_spec> columns;
                    for (const std::size_t child : children)
                        columns.push_back(
                            {schema.schema.children[child]->name, schema.schema.children[child]->format});
                    if (const yvo_error_t code = open_writer(std::move(columns)); code != yvo_e_ok)
                        return code;
                }
                std::vector<formats::parquet::column_view> views;
                views.reserve(children.size());
                for (const std::size_t child : children)
                    views.push_back(formats::parquet::view_of(*schema.schema.children[child],
                                                              *batch.array.children[child]));
                writer->write(views, batch.array.length);
            }
        }
        if (!writer && fetched == yvo_e_iterator_end) {
            // No row at all still makes a Parquet file, of zero rows, with the
            // columns the bulk reader would have delivered.
            std::vector<formats::parquet::column_spec> columns;
            for (const char * name : request_.column_names)
                for (const client::column_info & column : bulk.output_columns())
                    if (column.name == name)
                        columns.push_back({column.name, std::string{client::arrow_format_of(column.type)}});
            if (const yvo_error_t code = open_writer(std::move(columns)); code != yvo_e_ok) return code;
        }
        if (writer) writer->close();
        if (sink) sink->flush();
        if (output)
            if (const int failure = output->finish(); failure != 0)
                return copy_system_error(results_.errors, "write", path, failure);
        return fetched;
    } catch (const client::arrow_time_overflow & refused) {
        // A table holds times that the file's nanoseconds cannot: the
        // statement says which and what to do, and the temporary file goes.
        results_.errors.append_error(
            "[column '{}'] The time {}Z cannot be written to a Parquet file, which holds times from "
            "1677-09-21T00:12:43.145224192Z to 2262-04-11T23:47:16.854775807Z (nanoseconds in 64 bits). "
            "Write it as CSV or TSV, which hold every time a table holds.",
            refused.column(), util::detail::to_datetime(refused.time()));
        return yvo_e_invalid_argument;
    } catch (const std::system_error & error) {
        return copy_system_error(results_.errors, "write", path, error.code().value());
    } catch (const std::bad_alloc &) {
        return yvo_e_no_memory_local;
    } catch (const formats::arrow::status_error & error) {
        return error.code() == formats::arrow::status_code::out_of_memory ? yvo_e_no_memory_local
                                                                          : yvo_e_internal_local;
    }
}

} // namespace yvo::query
