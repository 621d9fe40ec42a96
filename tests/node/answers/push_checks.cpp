#include "node/answers/push_checks.hpp"

#include "errors/serialization_error.hpp"
#include "records/entries/bucket_names.hpp"
#include "serialization/kernel/ts_root_codec.hpp"
#include "serialization/protocol/ts/batch_push.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace yvo::test_node {

namespace {

using protocol::ts::column_kind;
using protocol::ts::decoded_batch_push;

constexpr std::uint8_t spoken_push_version = 1;

// The schema the node keeps for the table, with the record its names view;
// nothing when it keeps none it can read.
struct read_schema
{
    table_store::schema_bytes record;
    kernel::ts_root schema;
};

// Each thread keeps the schema it read last, by its record, which a change
// of the table replaces: the pushes into one table, shard after shard, read
// it once, not once a shard.
const read_schema * schema_of(const table_store & tables, const std::string & table)
{
    thread_local read_schema last;
    auto record = tables.schema_record(table);
    if (!record) return nullptr;
    if (record == last.record) return &last;
    last = {};
    serialization::read_view content{record->data(), record->size()};
    if (serialization::versioned_codec<kernel::ts_root>::decode(content, last.schema)) {
        last = {};
        return nullptr;
    }
    last.record = std::move(record);
    return &last;
}

std::string_view stored_name(const kernel::column_mapping & column)
{
    std::string_view name{static_cast<const char *>(column.name.data()), column.name.size()};
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

const kernel::column_mapping * column_at(const kernel::ts_root & schema, kernel::ts_column_index index)
{
    for (const auto & column : schema.columns)
        if (column.index == index) return &column;
    return nullptr;
}

std::size_t value_count(const protocol::ts::decoded_column & column)
{
    switch (column.kind) {
    case column_kind::buffer:
        return column.buffers.size();
    case column_kind::timespec:
        return column.words.size() / 2;
    case column_kind::int64:
    case column_kind::double_:
        break;
    }
    return column.words.size();
}

// A truncating push that carries no row and names a bucket of the table's
// shard start and shard size under another time to live than the table's,
// sent by a client that knows the table's present one (its description
// says so): what empties a bucket an earlier time to live named, once its
// rows went to the bucket the present one names. A push whose description
// is older than the table's is still refused, rows or not, so that a client
// with a stale copy of the table learns it.
bool empties_earlier_bucket(const decoded_batch_push & m, const kernel::ts_root & schema)
{
    if (m.number != protocol::ts::batch_push_truncate::number || !m.timestamps.empty()) return false;
    if (std::ranges::any_of(m.column_data, [](const auto & column) { return value_count(column) != 0; }))
        return false;
    if (m.table_info.ttl != static_cast<std::uint64_t>(schema.ttl.count()) ||
        !is_ts_bucket_of(m.shard, m.table))
        return false;
    const auto start = static_cast<std::int64_t>(m.shard_start);
    const auto suffix = format_ts_alias_suffix(schema.shard_size.count(), extract_ttl_from_alias(m.shard));
    return m.shard == ts_bucket_name(slice{m.table}, start, slice{suffix});
}

// The shard entry, the shard start and every row offset must follow the
// table's own shard size: a push cut with another size writes rows into
// entries that no reader of the table looks at. A shard's rows come in time
// order, as the client sorts them before it cuts shards.
yvo_error_t check_shard(const decoded_batch_push & m, const kernel::ts_root & schema, bool & empties)
{
    const std::int64_t shard_size = schema.shard_size.count();
    const auto start = static_cast<std::int64_t>(m.shard_start);
    if (shard_size <= 0 || m.table_info.shard_size != static_cast<std::uint64_t>(shard_size))
        return yvo_e_invalid_argument;
    const auto suffix = format_ts_alias_suffix(shard_size, schema.ttl.count());
    if (m.shard != ts_bucket_name(slice{m.table}, start, slice{suffix})) {
        if (!empties_earlier_bucket(m, schema)) return yvo_e_invalid_argument;
        empties = true;
    }
    // The largest shard size makes one shard at 0 whose offsets are absolute.
    if (shard_size == std::numeric_limits<std::int64_t>::max())
        return start == 0 ? yvo_e_ok : yvo_e_invalid_argument;
    if (start % shard_size != 0) return yvo_e_invalid_argument;
    const __int128 width = static_cast<__int128>(shard_size) * 1'000'000;
    std::int64_t previous = 0;
    for (const auto offset : m.timestamps) {
        if (offset < previous || offset >= width) return yvo_e_invalid_argument;
        previous = offset;
    }
    return yvo_e_ok;
}

const kernel::column_mapping * column_named(const kernel::ts_root & schema, std::string_view name)
{
    for (const auto & column : schema.columns)
        if (stored_name(column) == name) return &column;
    return nullptr;
}

// A symbol table's name without a terminating zero.
std::string_view without_zero(std::string_view name)
{
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

// The description a push carries is the table as its client read it: every
// column it lists must be the table's column of that name, at its index, of
// its type and symbol table. A table dropped and made again under its name
// with other columns thus refuses a push built for the one before (whose
// rows would otherwise land under the new definition, their cells read as
// the new columns), whichever columns the push fills; a table that only
// gained columns since takes it.
yvo_error_t check_description(const decoded_batch_push & m, const kernel::ts_root & schema)
{
    for (const auto & [name, described] : m.table_info.columns) {
        const auto * column = column_named(schema, name);
        if (column == nullptr || column->index != described.index) return yvo_e_column_not_found;
        const std::string_view stored{static_cast<const char *>(column->symtable.data()),
                                      column->symtable.size()};
        const std::string_view listed = described.symtable ? std::string_view{*described.symtable} : "";
        if (column->type != described.type || without_zero(stored) != without_zero(listed))
            return yvo_e_incompatible_type;
    }
    return yvo_e_ok;
}

yvo_error_t check_columns(const decoded_batch_push & m, const kernel::ts_root & schema)
{
    if (m.columns.size() != m.column_indexes.size() || m.columns.size() != m.column_data.size())
        return yvo_e_invalid_argument;
    if (const auto refused = check_description(m, schema)) return refused;
    const bool timed = kernel::has_timestamp_index(schema.table_flags);
    if (!timed && !m.timestamps.empty()) return yvo_e_invalid_argument;
    std::size_t rows = m.timestamps.size();
    if (!timed && !m.column_data.empty()) rows = value_count(m.column_data.front());
    for (std::size_t c = 0; c < m.columns.size(); ++c) {
        const auto * column = column_at(schema, m.column_indexes[c]);
        if (column == nullptr || stored_name(*column) != m.columns[c]) return yvo_e_column_not_found;
        if (m.column_data[c].kind != carried_kind(column->type)) return yvo_e_incompatible_type;
        if (value_count(m.column_data[c]) != rows) return yvo_e_invalid_argument;
    }
    for (const auto index : m.where_duplicate)
        if (index != static_cast<kernel::ts_column_index>(-1) && column_at(schema, index) == nullptr)
            return yvo_e_column_not_found;
    return yvo_e_ok;
}

} // namespace

column_kind carried_kind(kernel::column_type type)
{
    switch (type) {
    case kernel::column_type::double_:
        return column_kind::double_;
    case kernel::column_type::blob:
    case kernel::column_type::string:
        return column_kind::buffer;
    case kernel::column_type::timestamp:
        return column_kind::timespec;
    case kernel::column_type::int64:
    case kernel::column_type::symbol:
        break;
    }
    return column_kind::int64;
}

yvo_error_t check_push(const chord::chord_carrier_request & request, const table_store & tables,
                       decoded_batch_push & message, bool & empties)
{
    empties = false;
    const auto * bytes = static_cast<const std::uint8_t *>(request.payload.data);
    const auto size = static_cast<std::size_t>(request.payload.size);
    // The version follows the two bytes of the message number.
    if (size < 3) return yvo_e_invalid_argument;
    if (bytes[2] != spoken_push_version) return yvo_e_invalid_version;
    if (const auto failed = protocol::ts::decode_batch_push({bytes, size}, message))
        return failed == serialization::make_error_code(serialization::error::unexpected_byte)
                   ? yvo_e_invalid_protocol
                   : yvo_e_invalid_argument;
    const auto schema = schema_of(tables, message.table);
    if (!schema) return yvo_e_alias_not_found;
    if (const auto refused = check_shard(message, schema->schema, empties)) return refused;
    return check_columns(message, schema->schema);
}

} // namespace yvo::test_node
