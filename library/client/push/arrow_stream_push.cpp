// Pushes tables given as Arrow C streams: every stream is read to its end,
// each field becomes a push column (timestamps converted, nulls given the
// library's null values), and the ordinary push runs on the result.

#include "client/handle/node_client_base.hpp"
#include "client/push/arrow_push_tables.hpp"
#include "client/push/push_checks.hpp"
#include "client/push/push_schemas.hpp"
#include "client/push/ts_batch_push.hpp"
#include "client/requests/transaction_token.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "time/row_time.hpp"

#include <yvo/arrow_c_interface.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace yvo::client {

// Named, not anonymous: the push tables hold its readers across calls.
namespace arrow_import {

constexpr std::int64_t null_int64 = std::numeric_limits<std::int64_t>::min();

// Releases what the stream handed out, whatever path leaves the push.
struct released_schema
{
    ArrowSchema schema{};
    released_schema() = default;
    released_schema(const released_schema &) = delete;
    released_schema & operator=(const released_schema &) = delete;
    ~released_schema()
    {
        if (schema.release != nullptr) schema.release(&schema);
    }
};

struct released_array
{
    ArrowArray array{};
    released_array() = default;
    released_array(const released_array &) = delete;
    released_array & operator=(const released_array &) = delete;
    ~released_array()
    {
        if (array.release != nullptr) array.release(&array);
    }
};

struct released_stream
{
    ArrowArrayStream stream{};
    ~released_stream()
    {
        if (stream.release != nullptr) stream.release(&stream);
    }
};

enum class arrow_kind
{
    int64,
    double_,
    string,
    binary,
    date64,
    timestamp,
};

struct arrow_type
{
    arrow_kind kind;
    // Timestamps: how many units make one second.
    std::int64_t per_second = 1;
};

// Our own name of an Arrow format, for the messages.
std::string format_name(std::string_view format)
{
    static constexpr std::pair<std::string_view, std::string_view> names[] = {
        {"n", "null"},         {"b", "boolean"},  {"c", "int8"},    {"C", "uint8"},
        {"s", "int16"},        {"S", "uint16"},   {"i", "int32"},   {"I", "uint32"},
        {"L", "uint64"},       {"e", "float16"},  {"f", "float32"}, {"U", "large string"},
        {"Z", "large binary"}, {"tdD", "date32"}, {"+l", "list"},   {"+L", "large list"},
        {"+s", "struct"},      {"+m", "map"},
    };
    for (const auto & [code, name] : names)
        if (format == code) return std::string{name};
    return fmt::format("format '{}'", format);
}

std::optional<arrow_type> type_of(std::string_view format)
{
    if (format == "l") return arrow_type{arrow_kind::int64};
    if (format == "g") return arrow_type{arrow_kind::double_};
    if (format == "u") return arrow_type{arrow_kind::string};
    if (format == "z") return arrow_type{arrow_kind::binary};
    if (format == "tdm") return arrow_type{arrow_kind::date64, 1000};
    if (format.size() >= 4 && format.substr(0, 2) == "ts" && format[3] == ':') {
        switch (format[2]) {
        case 's':
            return arrow_type{arrow_kind::timestamp, 1};
        case 'm':
            return arrow_type{arrow_kind::timestamp, 1000};
        case 'u':
            return arrow_type{arrow_kind::timestamp, 1'000'000};
        case 'n':
            return arrow_type{arrow_kind::timestamp, 1'000'000'000};
        default:
            break;
        }
    }
    return std::nullopt;
}

bool is_null(const ArrowArray & array, std::int64_t row)
{
    if (array.null_count == 0 || array.n_buffers < 1 || array.buffers[0] == nullptr) return false;
    const auto bit = static_cast<std::uint64_t>(array.offset + row);
    const auto * bits = static_cast<const std::uint8_t *>(array.buffers[0]);
    return (bits[bit / 8] & (1u << (bit % 8))) == 0;
}

// Floored like every row time: a time before 1970 comes out canonical (and
// the push then refuses it as negative).
yvo_timespec_t to_timespec(std::int64_t value, std::int64_t per_second)
{
    const auto t = time::from_wide_ns(static_cast<time::wide_ns>(value) * (time::ns_per_s / per_second));
    return {t.tv_sec, t.tv_nsec};
}

// One converted column: its name, its push type and the values, owned where
// the layouts differ or several batches were joined.
struct column_holder
{
    std::string name;
    arrow_type type{arrow_kind::int64};
    // The kind's name when no column takes it (Arrow int32, a dictionary,
    // ...): the column is not converted, and the push refuses it once it
    // knows the table's column it was meant for.
    std::string foreign_kind;
    yvo_ts_column_type_t push_type = yvo_ts_column_int64;
    const void * data = nullptr;
    std::vector<std::int64_t> int64s;
    std::vector<double> doubles;
    std::vector<yvo_timespec_t> timespecs;
    std::vector<yvo_string_t> strings;
};

class arrow_table_reader
{
  public:
    arrow_table_reader(ArrowArrayStream & stream, std::size_t index) : index_{index}
    {
        // The push consumes the stream: it is moved out of the caller's record.
        stream_.stream = stream;
        stream.release = nullptr;
    }

    void read()
    {
        if (stream_.stream.release == nullptr || stream_.stream.get_schema == nullptr ||
            stream_.stream.get_next == nullptr)
            refuse_argument("Invalid Arrow stream at tables[{}] ({})", index_, "the stream was released");
        if (const int code = stream_.stream.get_schema(&stream_.stream, &schema_.schema); code != 0)
            refuse_argument("Invalid Arrow stream at tables[{}] ({})", index_, last_error(code));
        verify_schema();
        const auto & schema = schema_.schema;
        for (;;) {
            auto batch = std::make_unique<released_array>();
            if (const int code = stream_.stream.get_next(&stream_.stream, &batch->array); code != 0)
                refuse_argument("Unable to convert Arrow stream to table at tables[{}] ({})", index_,
                                last_error(code));
            if (batch->array.release == nullptr) break;
            verify_batch(batch->array);
            rows_ += static_cast<std::size_t>(batch->array.length);
            batches_.push_back(std::move(batch));
        }
        if (schema.n_children <= 0)
            throw api_exception(yvo_e_invalid_argument, log::level::error,
                                "Arrow table has no columns at tables[{}]", index_);
        holders_.reserve(static_cast<std::size_t>(schema.n_children));
        for (std::int64_t c = 0; c < schema.n_children; ++c)
            holders_.push_back(convert(*schema.children[c], static_cast<std::size_t>(c)));
    }

    // Points `table` at the converted columns; they live as long as this reader.
    // `foreign_kinds` gets one text per column pushed, empty for a converted one.
    void build(yvo_exp_batch_push_table_t & table, std::vector<yvo_exp_batch_push_column_t> & columns,
               std::vector<std::string> & foreign_kinds)
    {
        const column_holder * timestamps = nullptr;
        for (const auto & holder : holders_) {
            if (holder.name == "$timestamp") {
                timestamps = &holder;
                continue;
            }
            columns.push_back({holder.name.c_str(),
                               holder.foreign_kind.empty() ? holder.push_type : yvo_ts_column_uninitialized,
                               holder.data});
            foreign_kinds.push_back(holder.foreign_kind);
        }
        if (timestamps != nullptr) {
            if (!timestamps->foreign_kind.empty() || (timestamps->type.kind != arrow_kind::date64 &&
                                                      timestamps->type.kind != arrow_kind::timestamp))
                refuse_argument("Wrong arrow::Array timestamp type");
            table.data.timestamps = timestamps->timespecs.data();
            table.data.row_count = timestamps->timespecs.size();
        } else {
            table.data.timestamps = nullptr;
            table.data.row_count = rows_;
        }
    }

  private:
    std::string last_error(int code)
    {
        const char * text = stream_.stream.get_last_error != nullptr
                                ? stream_.stream.get_last_error(&stream_.stream)
                                : nullptr;
        return text != nullptr ? std::string{text} : fmt::format("error {}", code);
    }

    // The stream's schema as the C data interface lays it out: a struct whose
    // announced children are all there, each with a format.
    void verify_schema() const
    {
        const auto & schema = schema_.schema;
        if (schema.release == nullptr)
            refuse_argument("Invalid Arrow stream at tables[{}] ({})", index_,
                            "the stream's schema was released");
        if (schema.format == nullptr || std::string_view{schema.format} != "+s")
            refuse_argument("Invalid Arrow stream at tables[{}] ({})", index_,
                            "the stream's schema is not a struct");
        if (schema.n_children < 0 || (schema.n_children > 0 && schema.children == nullptr))
            refuse_argument("Invalid Arrow stream at tables[{}] ({})", index_,
                            "the stream's schema announces columns it does not hold");
        for (std::int64_t c = 0; c < schema.n_children; ++c) {
            const ArrowSchema * field = schema.children[c];
            if (field == nullptr)
                refuse_argument("Invalid Arrow stream at tables[{}] (the schema of column {} is missing)",
                                index_, c);
            if (field->format == nullptr)
                refuse_argument("error in arrow::ImportArray column {}",
                                field->name != nullptr ? field->name : "");
        }
    }

    // A record batch: a struct array of the schema's columns, each present,
    // long enough for the batch's rows from the batch's offset on.
    void verify_batch(const ArrowArray & batch) const
    {
        const auto & schema = schema_.schema;
        if (batch.length < 0 || batch.offset < 0 || batch.n_children != schema.n_children ||
            (batch.n_children > 0 && batch.children == nullptr))
            refuse_argument("Unable to convert Arrow stream to table at tables[{}] ({})", index_,
                            "a record batch does not match the stream's schema");
        for (std::int64_t c = 0; c < batch.n_children; ++c) {
            const ArrowArray * child = batch.children[c];
            const char * name = schema.children[c]->name != nullptr ? schema.children[c]->name : "";
            if (child == nullptr || child->length < 0 || child->offset < 0 || child->null_count < -1 ||
                static_cast<__int128>(batch.offset) + batch.length > child->length)
                refuse_argument("error in arrow::ImportArray column {}", name);
        }
    }

    column_holder convert(const ArrowSchema & field, std::size_t c)
    {
        column_holder holder;
        holder.name = field.name != nullptr ? field.name : "";
        const std::string_view format = field.format;
        const auto type = field.dictionary != nullptr ? std::nullopt : type_of(format);
        if (!type) {
            holder.foreign_kind =
                field.dictionary != nullptr ? std::string{"dictionary"} : format_name(format);
            return holder;
        }
        holder.type = *type;
        for (const auto & batch : batches_)
            verify_column(rows_of(*batch, c), *type, holder.name);
        switch (type->kind) {
        case arrow_kind::int64:
            holder.push_type = yvo_ts_column_int64;
            holder.data = numbers(c, holder.int64s, null_int64);
            break;
        case arrow_kind::double_:
            holder.push_type = yvo_ts_column_double;
            holder.data =
                numbers(c, holder.doubles, std::bit_cast<double>(std::uint64_t{0x7ff8000000000000}));
            break;
        case arrow_kind::date64:
        case arrow_kind::timestamp:
            holder.push_type = yvo_ts_column_timestamp;
            times(c, type->per_second, holder.timespecs);
            holder.data = holder.timespecs.data();
            break;
        case arrow_kind::string:
        case arrow_kind::binary:
            holder.push_type = type->kind == arrow_kind::string ? yvo_ts_column_string : yvo_ts_column_blob;
            texts(c, holder.strings);
            holder.data = holder.strings.data();
            break;
        }
        return holder;
    }

    // The rows of one column of one batch, with the batch's offset applied.
    struct slice_of
    {
        const ArrowArray & array;
        std::int64_t first;
        std::int64_t length;
    };
    slice_of rows_of(const released_array & batch, std::size_t c) const
    {
        const ArrowArray & child = *batch.array.children[c];
        return {child, batch.array.offset, batch.array.length};
    }

    // The buffers of one column of one batch, before anything is read: the
    // count the column's layout has, a validity bitmap wherever there are
    // nulls, values for every row, and for strings and blobs offsets that
    // never go back and bytes wherever they point.
    static void verify_column(const slice_of & s, const arrow_type & type, const std::string & name)
    {
        const ArrowArray & array = s.array;
        const bool variable = type.kind == arrow_kind::string || type.kind == arrow_kind::binary;
        if (array.n_buffers != (variable ? 3 : 2) || array.buffers == nullptr)
            refuse_argument("error in arrow::ImportArray column {}", name);
        if (array.null_count != 0 && array.buffers[0] == nullptr)
            refuse_argument("error in arrow::ImportArray column {}", name);
        if (s.length == 0) return;
        if (array.buffers[1] == nullptr) refuse_argument("error in arrow::ImportArray column {}", name);
        if (!variable) return;
        const auto * offsets = static_cast<const std::int32_t *>(array.buffers[1]) + array.offset + s.first;
        for (std::int64_t r = 0; r < s.length; ++r)
            if (offsets[r] < 0 || offsets[r + 1] < offsets[r])
                refuse_argument("error in arrow::ImportArray column {}", name);
        if (offsets[s.length] != offsets[0] && array.buffers[2] == nullptr)
            refuse_argument("error in arrow::ImportArray column {}", name);
    }

    bool null_at(const slice_of & s, std::int64_t row) const { return is_null(s.array, s.first + row); }

    // Without nulls in a single batch the values are used in place.
    template <typename T> const T * numbers(std::size_t c, std::vector<T> & owned, T null_value)
    {
        if (batches_.size() == 1) {
            const auto s = rows_of(*batches_.front(), c);
            // Checked before: a batch of rows has values, and nulls a bitmap.
            if (s.length == 0) return nullptr;
            if (s.array.null_count == 0)
                return static_cast<const T *>(s.array.buffers[1]) + s.array.offset + s.first;
        }
        owned.reserve(rows_);
        for (const auto & batch : batches_) {
            const auto s = rows_of(*batch, c);
            if (s.length == 0) continue;
            const auto * values = static_cast<const T *>(s.array.buffers[1]) + s.array.offset + s.first;
            for (std::int64_t r = 0; r < s.length; ++r)
                owned.push_back(null_at(s, r) ? null_value : values[r]);
        }
        return owned.data();
    }

    void times(std::size_t c, std::int64_t per_second, std::vector<yvo_timespec_t> & out)
    {
        out.reserve(rows_);
        for (const auto & batch : batches_) {
            const auto s = rows_of(*batch, c);
            if (s.length == 0) continue;
            const auto * values =
                static_cast<const std::int64_t *>(s.array.buffers[1]) + s.array.offset + s.first;
            for (std::int64_t r = 0; r < s.length; ++r)
                out.push_back(null_at(s, r) ? yvo_timespec_t{null_int64, null_int64}
                                            : to_timespec(values[r], per_second));
        }
    }

    void texts(std::size_t c, std::vector<yvo_string_t> & out)
    {
        out.reserve(rows_);
        for (const auto & batch : batches_) {
            const auto s = rows_of(*batch, c);
            if (s.length == 0) continue;
            const auto * offsets =
                static_cast<const std::int32_t *>(s.array.buffers[1]) + s.array.offset + s.first;
            const auto * bytes = static_cast<const char *>(s.array.buffers[2]);
            for (std::int64_t r = 0; r < s.length; ++r) {
                if (null_at(s, r)) {
                    out.push_back({nullptr, 0});
                    continue;
                }
                // Checked before: 0 <= begin <= end, bytes wherever end > begin.
                const std::int32_t begin = offsets[r];
                const std::int32_t end = offsets[r + 1];
                out.push_back(
                    {end == begin ? nullptr : bytes + begin, static_cast<std::size_t>(end - begin)});
            }
        }
    }

    std::size_t index_;
    released_stream stream_;
    released_schema schema_;
    std::vector<std::unique_ptr<released_array>> batches_;
    std::size_t rows_ = 0;
    std::vector<column_holder> holders_;
};

} // namespace arrow_import

struct arrow_push_tables::state
{
    std::span<const yvo_exp_batch_push_arrow_t> records;
    std::vector<std::unique_ptr<arrow_import::arrow_table_reader>> readers;
    std::vector<yvo_exp_batch_push_table_t> tables;
    std::vector<yvo_exp_batch_push_column_t> columns;
    // Per table, one text per pushed column: the kind no column takes, or empty.
    std::vector<std::vector<std::string>> foreign_kinds;
    bool read = false;
};

arrow_push_tables::arrow_push_tables(std::span<const yvo_exp_batch_push_arrow_t> records)
    : state_{std::make_unique<state>()}
{
    state_->records = records;
    state_->readers.reserve(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        // The caller hands the stream over: the push releases it.
        auto & stream = const_cast<ArrowArrayStream &>(records[i].stream);
        state_->readers.push_back(std::make_unique<arrow_import::arrow_table_reader>(stream, i));
    }
}

arrow_push_tables::~arrow_push_tables() = default;

void arrow_push_tables::read()
{
    auto & s = *state_;
    if (s.read) return;
    for (auto & reader : s.readers)
        reader->read();

    s.tables.assign(s.records.size(), yvo_exp_batch_push_table_t{});
    s.foreign_kinds.assign(s.records.size(), {});
    std::vector<std::size_t> firsts;
    for (std::size_t i = 0; i < s.records.size(); ++i) {
        const auto & record = s.records[i];
        auto & table = s.tables[i];
        firsts.push_back(s.columns.size());
        s.readers[i]->build(table, s.columns, s.foreign_kinds[i]);
        table.name = record.name;
        table.data.column_count = s.columns.size() - firsts.back();
        table.truncate_ranges = record.truncate_ranges;
        table.truncate_range_count = record.truncate_range_count;
        table.deduplication_mode = record.deduplication_mode;
        table.where_duplicate = record.where_duplicate;
        table.where_duplicate_count = record.where_duplicate_count;
        table.creation = yvo_exp_batch_dont_create;
    }
    // The column array is complete only now.
    for (std::size_t i = 0; i < s.tables.size(); ++i)
        s.tables[i].data.columns =
            s.tables[i].data.column_count == 0 ? nullptr : s.columns.data() + firsts[i];
    s.read = true;
}

std::span<const yvo_exp_batch_push_table_t> arrow_push_tables::tables() const noexcept
{
    return state_->tables;
}

bool arrow_push_tables::empty() const noexcept
{
    return state_->records.empty();
}

std::span<const std::string> arrow_push_tables::foreign_kinds(std::size_t table) const noexcept
{
    return state_->foreign_kinds[table];
}

bool arrow_push_tables::has_foreign_kinds() const noexcept
{
    for (const auto & kinds : state_->foreign_kinds)
        for (const auto & kind : kinds)
            if (!kind.empty()) return true;
    return false;
}

namespace {

// A column of a kind no table column takes is refused as any column that does
// not fit its table's column: the tables are read for that, and the first
// column in record order that the table lacks or that does not fit is named.
yvo_error_t refuse_foreign_kinds(node_client_base & handle, const arrow_push_tables & tables)
{
    transaction_token token;
    if (const yvo_error_t error =
            handle.initialize_token(token, yvo::id{}, ring_mapping::cached, uuid_generation::none);
        is_failure(error))
        return error;
    const auto pushed = tables.tables();
    auto fetched = fetch_tables_info(handle, token, pushed);
    if (const auto * error = std::get_if<yvo_error_t>(&fetched)) return *error;
    const auto & infos = std::get<std::vector<push_table_info>>(fetched);
    for (std::size_t i = 0; i < pushed.size(); ++i)
        verify_retrieved_schema(pushed[i].name, pushed[i].data, infos[i], i, tables.foreign_kinds(i));
    // Not reached: a foreign kind fits no column.
    throw api_exception(yvo_e_internal_local, log::level::error,
                        "An Arrow column of a kind no column takes was not refused");
}

} // namespace

yvo_error_t ts_batch_arrow_stream_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                       arrow_push_tables & tables,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    verify_options(options);
    if (tables.empty()) return yvo_e_ok;
    tables.read();
    if (tables.has_foreign_kinds()) return refuse_foreign_kinds(handle, tables);
    return ts_batch_table_push(handle, options, tables.tables(), table_schemas);
}

yvo_error_t ts_batch_arrow_stream_push(node_client_base & handle, const yvo_exp_batch_options_t & options,
                                       std::span<const yvo_exp_batch_push_arrow_t> records,
                                       const yvo_exp_batch_push_table_schema_t ** table_schemas)
{
    arrow_push_tables tables{records};
    return ts_batch_arrow_stream_push(handle, options, tables, table_schemas);
}

} // namespace yvo::client
