// The bulk reader's flat blocks: the fetching loop that gathers enough rows,
// and the copy of those rows into column arrays the caller owns until it
// releases the block.

#include "client/readers/block_stretch_pieces.hpp"
#include "client/readers/bulk_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/result_code.hpp"
#include "simd/null_value.hpp"
#include "time/row_time.hpp"
#include "util/any_unique_ptr.hpp"
#include "util/large_array.hpp"
#include "util/row_pieces.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <span>

namespace yvo::client {

namespace {

// Everything of a block but its value arrays, freed together: byte values
// point into the replies it holds, symbol and table texts into its arena.
struct block_content
{
    util::large_array<yvo_timespec_t> timestamps;
    std::vector<std::shared_ptr<const buffer>> payloads;
    memory_arena arena;
    yvo_exp_batch_push_table_data_t record{};
    std::vector<yvo_exp_batch_push_column_t> columns;
    std::vector<std::string> names;
};

// Values written once each before the block is handed out: never zeroed
// first.
template <typename T> struct value_array
{
    util::large_array<T> values;
};

const char * label_of(yvo_ts_column_type_t type) noexcept
{
    switch (type) {
    case yvo_ts_column_double:
        return "double column";
    case yvo_ts_column_blob:
        return "blob column";
    case yvo_ts_column_int64:
        return "int64 column";
    case yvo_ts_column_timestamp:
        return "timestamp column";
    default:
        return "string column";
    }
}

yvo_ts_column_type_t output_type(const column_info & column) noexcept
{
    if (column.index == table_column_index) return yvo_ts_column_string;
    if (column.index == timestamp_column_index) return yvo_ts_column_timestamp;
    switch (column.type) {
    case kernel::column_type::double_:
        return yvo_ts_column_double;
    case kernel::column_type::blob:
        return yvo_ts_column_blob;
    case kernel::column_type::int64:
        return yvo_ts_column_int64;
    case kernel::column_type::timestamp:
        return yvo_ts_column_timestamp;
    default:
        return yvo_ts_column_string;
    }
}

// The value arrays, each owned on its own so the tracker frees it by label.
struct output_arrays
{
    std::vector<any_unique_ptr> owners;
    std::vector<void *> data;
};

template <typename T> void * add_array(output_arrays & arrays, std::size_t rows)
{
    auto owned = std::make_unique<value_array<T>>();
    owned->values = util::make_large_array<T>(rows);
    void * data = owned->values.get();
    arrays.owners.emplace_back(std::move(owned));
    arrays.data.push_back(data);
    return data;
}

// The byte values a bucket decoded, handed out as the column's array: the
// flat interface's strings and blobs share their layout (below).
struct shared_value_array
{
    std::shared_ptr<protocol::ts::bulk_reply::byte_value[]> values;
};

void * add_shared_array(output_arrays & arrays, const protocol::ts::bulk_reply::byte_values & bytes)
{
    auto owned = std::make_unique<shared_value_array>();
    owned->values = bytes.values;
    void * data = owned->values.get();
    arrays.owners.emplace_back(std::move(owned));
    arrays.data.push_back(data);
    return data;
}

template <typename T> void fill(void * out, std::size_t at, std::size_t count, const T & value)
{
    std::fill_n(static_cast<T *>(out) + at, count, value);
}

// The flat interface's records of a value and the reply's views of it share
// their layout, so a stretch is handed out by one copy.
static_assert(sizeof(yvo_timespec_t) == sizeof(yvo::timespec));
static_assert(sizeof(yvo_string_t) == sizeof(protocol::ts::bulk_reply::byte_value) &&
              offsetof(yvo_string_t, data) == offsetof(protocol::ts::bulk_reply::byte_value, data) &&
              offsetof(yvo_string_t, length) == offsetof(protocol::ts::bulk_reply::byte_value, size));
static_assert(sizeof(yvo_blob_t) == sizeof(protocol::ts::bulk_reply::byte_value) &&
              offsetof(yvo_blob_t, content) == offsetof(protocol::ts::bulk_reply::byte_value, data) &&
              offsetof(yvo_blob_t, content_length) == offsetof(protocol::ts::bulk_reply::byte_value, size));

// One stretch of rows of a bucket into a column's array; a bucket without
// the column, or with values of another kind, gives the column's nulls.
void copy_stretch(const column_info & column, const protocol::ts::bulk_reply::decoded_values * values,
                  void * out, std::size_t at, std::size_t from, std::size_t stretch,
                  const results_info & results, memory_arena & arena)
{
    switch (column.type) {
    case kernel::column_type::double_:
        if (const auto * v = values ? std::get_if<1>(values) : nullptr)
            v->copy_to(static_cast<double *>(out) + at, from, stretch);
        else
            fill(out, at, stretch, std::numeric_limits<double>::quiet_NaN());
        return;
    case kernel::column_type::int64:
        if (const auto * v = values ? std::get_if<2>(values) : nullptr)
            v->copy_to(static_cast<std::int64_t *>(out) + at, from, stretch);
        else
            fill(out, at, stretch, simd::int64_null);
        return;
    case kernel::column_type::timestamp:
        if (const auto * v = values ? std::get_if<3>(values) : nullptr)
            v->copy_to(static_cast<yvo_timespec_t *>(out) + at, from, stretch);
        else
            fill(out, at, stretch, yvo_timespec_t{simd::int64_null, simd::int64_null});
        return;
    case kernel::column_type::blob:
    case kernel::column_type::string:
        if (const auto * v = values ? std::get_if<0>(values) : nullptr)
            std::memcpy(static_cast<yvo_string_t *>(out) + at, v->data() + from,
                        stretch * sizeof(yvo_string_t));
        else
            fill(out, at, stretch, yvo_string_t{nullptr, 0});
        return;
    case kernel::column_type::symbol: {
        fill(out, at, stretch, yvo_string_t{nullptr, 0});
        const auto * v = values ? std::get_if<2>(values) : nullptr;
        if (v == nullptr || !column.symtable) return;
        const auto texts = results.symbols.find(*column.symtable);
        if (texts == results.symbols.end()) return;
        for (std::size_t r = 0; r < stretch; ++r) {
            const std::int64_t code = (*v)[from + r];
            if (code < 0) continue;
            const auto text = texts->second.find(code);
            if (text == texts->second.end()) continue;
            const slice copy = arena.clone(slice{std::string_view{text->second}});
            static_cast<yvo_string_t *>(out)[at + r] = {reinterpret_cast<const char *>(copy.data()),
                                                        copy.size()};
        }
        return;
    }
    }
}

// The times of `count` rows of a bucket from row `from`, at row `at` of `out`.
void write_row_times(yvo_timespec_t * out, const protocol::ts::bulk_reply::decoded_bucket & bucket,
                     std::size_t at, std::size_t from, std::size_t count)
{
    time::row_time_cursor times{bucket.base_time};
    for (std::size_t r = 0; r < count; ++r) {
        const auto row = times.at(bucket.time_offsets[from + r]);
        out[at + r] = {row.tv_sec, row.tv_nsec};
    }
}

// The block's column records and their arrays. A block of one whole bucket
// (`whole`) hands out the bucket's byte values as they were decoded,
// instead of a copy: the bucket is read to its end, so once the block is out
// the reader lets go of them and the block alone holds them. `filled` tells
// the columns so given.
void lay_out_block_columns(std::span<const column_info> outputs,
                           const protocol::ts::bulk_reply::decoded_bucket * whole, std::size_t rows,
                           block_content & content, output_arrays & arrays, std::vector<bool> & filled)
{
    std::vector<std::int64_t> shared_indexes;
    content.columns.resize(outputs.size());
    content.names.reserve(outputs.size());
    filled.assign(outputs.size(), false);
    for (std::size_t c = 0; c < outputs.size(); ++c) {
        content.names.push_back(outputs[c].name);
        auto & record = content.columns[c];
        record.name = content.names.back().c_str();
        record.data_type = output_type(outputs[c]);
        if (whole != nullptr &&
            (outputs[c].type == kernel::column_type::string ||
             outputs[c].type == kernel::column_type::blob) &&
            outputs[c].index >= 0 &&
            std::ranges::find(shared_indexes, outputs[c].index) == shared_indexes.end()) {
            if (const auto found = whole->columns.find(outputs[c].index); found != whole->columns.end())
                if (const auto * bytes = std::get_if<0>(&found->second)) {
                    record.data = add_shared_array(arrays, *bytes);
                    shared_indexes.push_back(outputs[c].index);
                    filled[c] = true;
                    continue;
                }
        }
        switch (record.data_type) {
        case yvo_ts_column_double:
            record.data = add_array<double>(arrays, rows);
            break;
        case yvo_ts_column_blob:
            record.data = add_array<yvo_blob_t>(arrays, rows);
            break;
        case yvo_ts_column_int64:
            record.data = add_array<std::int64_t>(arrays, rows);
            break;
        case yvo_ts_column_timestamp:
            record.data = add_array<yvo_timespec_t>(arrays, rows);
            break;
        default:
            record.data = add_array<yvo_string_t>(arrays, rows);
            break;
        }
    }
}

// The table name of each stretch of the plan, copied into the block's
// arena once per run of stretches of one table; none when no column is
// "$table".
template <typename Plan>
std::vector<slice> clone_table_texts(std::span<const column_info> outputs, const Plan & plan,
                                     memory_arena & arena)
{
    std::vector<slice> table_texts(plan.size());
    if (!std::ranges::any_of(outputs, [](const column_info & c) { return c.index == table_column_index; }))
        return table_texts;
    const table_reader * named = nullptr;
    slice text;
    for (std::size_t p = 0; p < plan.size(); ++p) {
        if (named != plan[p].reader) {
            named = plan[p].reader;
            text = arena.clone(slice{std::string_view{named->name()}});
        }
        table_texts[p] = text;
    }
    return table_texts;
}

// The replies whose byte values the block's stretches point into.
template <typename Plan> void hold_block_payloads(const Plan & plan, block_content & content)
{
    for (const auto & part : plan)
        if (part.bucket->owner && (content.payloads.empty() || content.payloads.back() != part.bucket->owner))
            content.payloads.push_back(part.bucket->owner);
}

// Hands the block out: its record filled, its arrays and content tracked
// by the handle under the record's address.
yvo_exp_batch_push_table_data_t * hand_out_block(objects_tracker & objects,
                                                 std::unique_ptr<block_content> content,
                                                 output_arrays & arrays, std::size_t rows)
{
    auto & record = content->record;
    record.row_count = rows;
    record.column_count = content->columns.size();
    record.timestamps = content->timestamps.get();
    record.columns = content->columns.data();
    yvo_exp_batch_push_table_data_t * key = &record;
    for (std::size_t c = 0; c < arrays.owners.size(); ++c)
        objects.track(key, std::move(arrays.owners[c]), label_of(content->columns[c].data_type));
    objects.track(key, any_unique_ptr{std::move(content)}, "bulk reader content");
    return key;
}

} // namespace

void table_reader::consume(std::uint64_t rows, position next)
{
    rows_consumed_ += rows;
    // The buckets before the read position were let go by earlier blocks.
    for (std::size_t i = position_.bucket; i < next.bucket && i < merged_.buckets.size(); ++i) {
        // A bucket read to its end lets go of its reply.
        auto & bucket = merged_.buckets[i];
        bucket.owner.reset();
        bucket.time_offsets = {};
        bucket.columns.clear();
    }
    position_ = next;
}

yvo_error_t table_reader::collect_data(std::size_t wanted, std::size_t & collected, results_info & results)
{
    yvo_error_t code = yvo_e_ok;
    if (wanted == 0) {
        do {
            code = send_messages(results);
        } while (!is_failure(code) && code != yvo_e_iterator_end);
        collected += get_result_counter();
        return code;
    }
    std::uint64_t available = get_result_counter();
    if (available >= wanted) {
        collected += wanted;
        return yvo_e_ok;
    }
    std::uint64_t groups = 1;
    std::uint64_t rows_total = 0;
    std::uint64_t requests_total = 0;
    for (;;) {
        std::uint64_t sent = 0;
        const std::uint64_t before = rows_received_;
        code = send_messages(results, groups, &sent);
        if (is_failure(code) || code == yvo_e_iterator_end) break;
        const std::uint64_t brought = rows_received_ - before;
        available += brought;
        if (available >= wanted) break;
        rows_total += brought;
        requests_total += sent;
        groups = 1;
        if (requests_total != 0 && requests_total <= rows_total) {
            const std::uint64_t per = rows_total / requests_total;
            groups = std::max<std::uint64_t>(1, (wanted - available + per - 1) / per);
        }
    }
    collected += std::min<std::uint64_t>(available, wanted);
    return code;
}

std::size_t bulk_reader::get_result_counter()
{
    std::size_t sum = 0;
    for (std::size_t i = first_pending_table_; i < tables_.size(); ++i) {
        const std::size_t available = tables_[i]->get_result_counter();
        if (available == 0 && i == first_pending_table_) ++first_pending_table_;
        sum += available;
    }
    return sum;
}

yvo_error_t bulk_reader::prepare_data(std::size_t row_count)
{
    std::size_t collected = 0;
    for (std::size_t i = first_pending_table_; i < tables_.size(); ++i) {
        if (row_count != 0 && collected >= row_count) break;
        const auto code =
            tables_[i]->collect_data(row_count == 0 ? 0 : row_count - collected, collected, results_);
        if (is_failure(code) && code != yvo_e_iterator_end) return code;
    }
    return yvo_e_ok;
}

yvo_error_t bulk_reader::get_data(yvo_exp_batch_push_table_data_t *& data, std::size_t row_count)
{
    data = nullptr;
    if (const auto code = prepare_data(row_count); is_failure(code)) return code;
    return transform_results(data, row_count);
}

yvo_error_t bulk_reader::transform_results(yvo_exp_batch_push_table_data_t *& data, std::size_t row_count)
{
    data = nullptr;
    std::vector<consumption> consumed;
    auto * block = build_block(row_count, consumed);
    if (block == nullptr) return yvo_e_iterator_end;
    for (const auto & step : consumed)
        step.reader->consume(step.rows, step.next);
    data = block;
    return yvo_e_ok;
}

std::vector<column_info> bulk_reader::block_columns() const
{
    if (columns_given_) return output_columns_;
    std::vector<column_info> outputs;
    outputs.push_back({"$table", kernel::column_type::string, table_column_index, {}});
    outputs.insert(outputs.end(), columns_.begin(), columns_.end());
    return outputs;
}

bool bulk_reader::plan_block(std::size_t row_count, std::vector<stretch> & plan,
                             std::vector<consumption> & consumed)
{
    const std::size_t available = get_result_counter();
    if (first_pending_table_ >= tables_.size() || available == 0) return false;
    const std::size_t rows = row_count == 0 || row_count >= available ? available : row_count;
    std::size_t written = 0;
    for (std::size_t t = first_pending_table_; t < tables_.size() && written < rows; ++t) {
        auto & reader = *tables_[t];
        const std::uint64_t take = std::min<std::uint64_t>(reader.get_result_counter(), rows - written);
        if (take == 0) continue;
        const auto & merged = reader.merged();
        auto position = reader.read_position();
        std::uint64_t done = 0;
        while (done < take && position.bucket < merged.buckets.size()) {
            const auto & bucket = merged.buckets[position.bucket];
            const std::size_t bucket_rows = bucket.time_offsets.size();
            if (position.row >= bucket_rows) {
                position = {position.bucket + 1, 0};
                continue;
            }
            const std::size_t part = std::min<std::uint64_t>(bucket_rows - position.row, take - done);
            plan.push_back({&reader, &bucket, written + done, position.row, part});
            done += part;
            position.row += part;
            if (position.row >= bucket_rows) position = {position.bucket + 1, 0};
        }
        consumed.push_back({&reader, done, position});
        written += done;
    }
    return true;
}

yvo_exp_batch_push_table_data_t * bulk_reader::build_block(std::size_t row_count,
                                                           std::vector<consumption> & consumed)
{
    std::vector<stretch> plan;
    if (!plan_block(row_count, plan, consumed)) return nullptr;
    const std::size_t rows = plan.empty() ? 0 : plan.back().at + plan.back().rows;
    const auto outputs = block_columns();

    auto content = std::make_unique<block_content>();
    // Byte values stay in the replies, which the block holds, so a block
    // outlives its reader; symbol and table texts are copied into its arena.
    if (results_.value_bytes != 0) {
        const std::size_t want = std::min<std::uint64_t>(results_.value_bytes, 4u * 1024 * 1024);
        content->arena.add_block(want);
    }
    content->timestamps = util::make_large_array<yvo_timespec_t>(rows);
    const protocol::ts::bulk_reply::decoded_bucket * whole =
        plan.size() == 1 && plan.front().from == 0 &&
                plan.front().rows == plan.front().bucket->time_offsets.size()
            ? plan.front().bucket
            : nullptr;
    std::vector<bool> filled;
    output_arrays arrays;
    lay_out_block_columns(outputs, whole, rows, *content, arrays, filled);

    // Fill without touching the readers; their consumption is applied once
    // the block is handed out, so a failure loses no row. Texts go into the
    // arena first, on this thread alone: table names here, symbols last.
    const std::vector<slice> table_texts = clone_table_texts(outputs, plan, content->arena);
    hold_block_payloads(plan, *content);
    auto is_symbol = [](const column_info & column) {
        return column.index >= 0 && column.type == kernel::column_type::symbol;
    };
    // Rows [begin, end) of column c (the row times for c == outputs.size()),
    // stretch by stretch.
    const std::span<const stretch> stretches{plan};
    auto fill_rows = [&](std::size_t c, std::size_t begin, std::size_t end) {
        for_each_stretch_piece(
            stretches, begin, end,
            [&](const stretch & part, std::size_t at, std::size_t from, std::size_t n) {
                if (c == outputs.size())
                    return write_row_times(content->timestamps.get(), *part.bucket, at, from, n);
                const auto & column = outputs[c];
                void * out = arrays.data[c];
                if (column.index == table_column_index) {
                    const slice text = table_texts[static_cast<std::size_t>(&part - plan.data())];
                    fill(out, at, n, yvo_string_t{reinterpret_cast<const char *>(text.data()), text.size()});
                } else if (column.index == timestamp_column_index) {
                    write_row_times(static_cast<yvo_timespec_t *>(out), *part.bucket, at, from, n);
                } else {
                    const auto found = part.bucket->columns.find(column.index);
                    copy_stretch(column, found == part.bucket->columns.end() ? nullptr : &found->second, out,
                                 at, from, n, results_, content->arena);
                }
            });
    };
    // Every column but the symbols, and the row times, side by side, each in
    // pieces of rows side by side too: the pieces write disjoint rows of
    // their column's array.
    util::for_each_task(outputs.size() + 1, rows, [&](std::size_t c) {
        if (c < outputs.size() && (filled[c] || is_symbol(outputs[c]))) return;
        util::for_each_row_piece(
            rows, [&](std::size_t, std::size_t begin, std::size_t end) { fill_rows(c, begin, end); });
    });
    // Symbol texts go into the arena, on this thread alone.
    for (std::size_t c = 0; c < outputs.size(); ++c)
        if (is_symbol(outputs[c])) fill_rows(c, 0, rows);

    return hand_out_block(handle_->objects(), std::move(content), arrays, rows);
}

} // namespace yvo::client
