#include "client/tables/ts_columns.hpp"

#include "client/handle/node_client_base.hpp"
#include "util/string_hasher.hpp"

#include <cstring>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>

namespace yvo::client {

namespace {

using name_list = std::vector<std::string, tbb::scalable_allocator<std::string>>;
// Node-based: the texts the records point at never move.
using symtable_set = std::unordered_set<std::string, tools::string_hasher, tools::string_equal_to,
                                        tbb::scalable_allocator<std::string>>;

std::string name_string(boost::asio::const_buffer bytes)
{
    return std::string{name_text(slice{bytes.data(), bytes.size()})};
}

// The records of one column list and the texts they point at.
template <typename Record> struct column_block
{
    name_list names;
    std::unique_ptr<Record[]> records;
    symtable_set symtables;

    void fill(std::span<const kernel::column_mapping> columns)
    {
        names.resize(columns.size());
        records = std::make_unique<Record[]>(columns.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
            set(records[i], names[i], columns[i]);
    }

    void set(yvo_ts_column_info_t & record, std::string & name, const kernel::column_mapping & column)
    {
        name = name_string(column.name);
        record.name = name.c_str();
        record.type = static_cast<yvo_ts_column_type_t>(column.type);
    }

    void set(yvo_ts_column_info_ex_t & record, std::string & name, const kernel::column_mapping & column)
    {
        name = name_string(column.name);
        record.name = name.c_str();
        record.type = static_cast<yvo_ts_column_type_t>(column.type);
        record.symtable = symtables.insert(name_string(column.symtable)).first->c_str();
    }
};

struct aggregated_block
{
    yvo_aggregated_table_t record{};
    name_list names;
    std::unique_ptr<yvo_ts_aggregated_column_info_t[]> records;
    symtable_set symtables;
};

struct metadata_bundle
{
    yvo_ts_metadata_t record{};
    column_block<yvo_ts_column_info_ex_t> columns;
    std::unique_ptr<aggregated_block> aggregated;
};

template <typename Record>
yvo_error_t list_columns(node_client_base & handle, const yvo::alias<> & table, Record *& columns,
                         std::uint64_t & count)
{
    const auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::no);
    if (error != yvo_e_ok) return error;
    columns = nullptr;
    count = 0;
    if (schema->columns.empty()) return yvo_e_ok;

    auto bundle = std::make_unique<column_block<Record>>();
    bundle->fill(schema->columns);
    Record * array = bundle->records.get();
    handle.objects().track(array, any_unique_ptr{std::move(bundle)}, "columns info");
    columns = array;
    count = schema->columns.size();
    return yvo_e_ok;
}

// False for a definition whose window and hop are of different kinds.
bool fill_window(yvo_aggregated_table_t & record, const kernel::ts_aggregated & definition)
{
    const auto * size = std::get_if<yvo::time::duration>(&definition.window_size);
    const auto * hop = std::get_if<yvo::time::duration>(&definition.hop_size);
    if (size != nullptr && hop != nullptr) {
        record.window_type = yvo_aggregation_window_time;
        record.window_params.window.size = static_cast<std::uint64_t>(duration_to_milliseconds(*size));
        record.window_params.window.hop = static_cast<std::uint64_t>(duration_to_milliseconds(*hop));
        return true;
    }
    const auto * size_points = std::get_if<std::uint64_t>(&definition.window_size);
    const auto * hop_points = std::get_if<std::uint64_t>(&definition.hop_size);
    if (size_points == nullptr || hop_points == nullptr) return false;
    record.window_type = yvo_aggregation_window_count;
    record.window_params.window.size = *size_points;
    record.window_params.window.hop = *hop_points;
    return true;
}

yvo_error_t read_metadata(node_client_base & handle, const yvo::alias<> & table,
                          yvo_ts_metadata_t *& metadata, read_from_cache cached)
{
    const auto [schema, error] = handle.ts_get_table_info(table, cached);
    if (error != yvo_e_ok) return error;
    return transform_metadata_result(handle, schema.root(), metadata);
}

} // namespace

std::int64_t duration_to_milliseconds(const yvo::time::duration & duration) noexcept
{
    // Unsigned arithmetic wraps where the signed form would overflow.
    using u = std::uint64_t;
    const u months = u(duration.years) * 12 + u(duration.months);
    const u seconds = months * 2'629'746 + u(duration.days) * 86'400 + u(duration.seconds);
    const auto nanoseconds = static_cast<std::int64_t>(seconds * 1'000'000'000 + u(duration.nanoseconds));
    return nanoseconds / 1'000'000;
}

yvo_error_t ts_list_columns(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_column_info_t *& columns, std::uint64_t & count)
{
    return list_columns(handle, table, columns, count);
}

yvo_error_t ts_list_columns(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_column_info_ex_t *& columns, std::uint64_t & count)
{
    return list_columns(handle, table, columns, count);
}

yvo_error_t ts_get_metadata(node_client_base & handle, const yvo::alias<> & table,
                            yvo_ts_metadata_t *& metadata)
{
    return read_metadata(handle, table, metadata, read_from_cache::no);
}

yvo_error_t ts_get_cached_metadata(node_client_base & handle, const yvo::alias<> & table,
                                   yvo_ts_metadata_t *& metadata)
{
    return read_metadata(handle, table, metadata, read_from_cache::yes);
}

yvo_error_t transform_metadata_result(node_client_base & handle, const kernel::ts_root & schema,
                                      yvo_ts_metadata_t *& metadata)
{
    metadata = nullptr;
    auto bundle = std::make_unique<metadata_bundle>();
    auto & record = bundle->record;
    record.shard_size = static_cast<std::uint64_t>(schema.shard_size.count());
    record.ttl = static_cast<std::uint64_t>(schema.ttl.count()) * 1000;
    record.column_count = schema.columns.size();

    if (!schema.columns.empty()) {
        bundle->columns.fill(schema.columns);
        record.columns = bundle->columns.records.get();
        if (schema.aggregated) {
            const auto & definition = *schema.aggregated;
            auto aggregated = std::make_unique<aggregated_block>();
            if (!fill_window(aggregated->record, definition)) return yvo_e_invalid_reply;
            aggregated->record.sample_size = definition.sample_size;
            aggregated->record.watermark = static_cast<std::uint64_t>(definition.watermark.count()) * 1000;
            const auto & entries = definition.columns;
            aggregated->record.column_count = entries.size();
            aggregated->names.resize(entries.size());
            aggregated->records = std::make_unique<yvo_ts_aggregated_column_info_t[]>(entries.size());
            for (std::size_t i = 0; i < entries.size(); ++i) {
                auto & out = aggregated->records[i];
                auto & name = aggregated->names[i];
                name = name_string(entries[i].column.name);
                out.info.name = name.c_str();
                out.info.type = static_cast<yvo_ts_column_type_t>(entries[i].column.type);
                out.info.symtable =
                    aggregated->symtables.insert(name_string(entries[i].column.symtable)).first->c_str();
                out.aggregation = entries[i].aggregation;
                out.index = entries[i].index;
            }
            aggregated->record.columns = aggregated->records.get();
            record.aggregated = &aggregated->record;
            bundle->aggregated = std::move(aggregated);
        }
    }

    yvo_ts_metadata_t * address = &bundle->record;
    handle.objects().track(address, any_unique_ptr{std::move(bundle)}, "ts metadata");
    metadata = address;
    return yvo_e_ok;
}

tl::expected<column_indexes, yvo_error_t>
extract_column_indexes(std::span<const kernel::column_mapping> columns, const column_names & names)
{
    column_indexes indexes;
    if (names.empty()) {
        indexes.reserve(columns.size());
        for (const auto & column : columns)
            indexes.push_back(column.index);
        return indexes;
    }
    indexes.reserve(names.size());
    for (const slice & name : names) {
        const kernel::column_mapping * found = nullptr;
        for (const auto & column : columns) {
            const auto column_name = slice{column.name.data(), column.name.size()}.no_terminal_null();
            if (column_name.size() == name.size() &&
                (name.size() == 0 || std::memcmp(column_name.data(), name.data(), name.size()) == 0)) {
                found = &column;
                break;
            }
        }
        if (found == nullptr) return tl::unexpected{yvo_e_column_not_found};
        indexes.push_back(found->index);
    }
    return indexes;
}

} // namespace yvo::client
