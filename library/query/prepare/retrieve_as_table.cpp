#include "query/prepare/retrieve_as_table.hpp"

#include "query/find/entry_value_reads.hpp"
#include "records/entries/entry_type.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string_view>
#include <type_traits>
#include <variant>

namespace yvo::query {

namespace {

using table_column = temporary_table::column;

// The names of the column kinds, by alternative.
constexpr std::string_view column_kind_names[] = {"integer", "double", "string", "blob", "timestamp"};

std::size_t column_kind(yvo_operation_type_t read) noexcept
{
    switch (read) {
    case yvo_op_int_get:
        return 0;
    case yvo_op_double_get:
        return 1;
    case yvo_op_string_get:
        return 2;
    case yvo_op_blob_get:
        return 3;
    default:
        return 4;
    }
}

table_column empty_column(std::size_t kind)
{
    switch (kind) {
    case 0:
        return std::vector<std::int64_t>{};
    case 1:
        return std::vector<double>{};
    case 2:
        return std::vector<std::string>{};
    case 3:
        return std::vector<slice>{};
    default:
        return std::vector<timespec>{};
    }
}

// What a cell without a value holds.
template <typename T> T null_cell() noexcept
{
    if constexpr (std::is_same_v<T, std::int64_t>)
        return std::numeric_limits<std::int64_t>::min();
    else if constexpr (std::is_same_v<T, double>)
        return std::numeric_limits<double>::quiet_NaN();
    else if constexpr (std::is_same_v<T, timespec>)
        return timespec::null();
    else
        return T{};
}

std::size_t column_length(const table_column & column) noexcept
{
    return std::visit([](const auto & values) { return values.size(); }, column);
}

void pad_column(table_column & column, std::size_t length)
{
    std::visit(
        [length]<typename Values>(Values & values) {
            if (values.size() < length) values.resize(length, null_cell<typename Values::value_type>());
        },
        column);
}

// The length of the first prefix criterion, 0 without one.
std::size_t prefix_length(const find_request & request) noexcept
{
    for (const auto & element : request.criteria)
        if (const auto * prefix = std::get_if<find_request::prefix>(&element)) return prefix->affix.size();
    return 0;
}

class as_table_builder
{
  public:
    as_table_builder(prerequest & prepared, client::node_client_base & client) noexcept
        : prepared_{prepared}, client_{client}
    {
    }

    yvo_error_t add_source(const find_request & request, const std::vector<kernel::search_result> & entries);
    temporary_table finish();

  private:
    // One read's value, placed by its entry's name.
    yvo_error_t place(const yvo_operation_t & read, const kernel::search_result & entry, std::size_t prefix);
    void append_value(table_column & column, const yvo_operation_t & read);

    prerequest & prepared_;
    client::node_client_base & client_;
    temporary_table table_;
    std::vector<std::string> keys_;
    // The source being placed: its rows so far, the row key being filled,
    // its own keys, and the rows of the sources before it.
    std::size_t rows_ = 0;
    std::string group_;
    std::vector<std::string> source_keys_;
    std::size_t base_ = 0;
};

yvo_error_t as_table_builder::add_source(const find_request & request,
                                         const std::vector<kernel::search_result> & entries)
{
    const std::size_t prefix = prefix_length(request);
    rows_ = 0;
    group_.clear();
    source_keys_.clear();
    entry_value_reads reads{client_};
    std::vector<const kernel::search_result *> read_entries;
    read_entries.reserve(entries.size());
    for (const auto & entry : entries) {
        if (entry.type == kernel::entry_type::ts) continue;
        if (entry.type == kernel::entry_type::undefined) return yvo_e_internal_local;
        const auto read = read_operation_for(entry.type);
        if (!read) {
            prepared_.errors.append_error(fmt::format("entry '{}' is of unsupported type '{}'",
                                                      found_alias(entry), kernel::printed_name(entry.type)));
            return yvo_e_incompatible_type;
        }
        reads.add(*read, found_alias(entry));
        read_entries.push_back(&entry);
    }
    if (!reads.empty()) {
        if (const yvo_error_t code = reads.run(prepared_); code != yvo_e_ok) return code;
        const auto operations = reads.operations();
        for (std::size_t i = 0; i < operations.size(); ++i)
            if (const yvo_error_t code = place(operations[i], *read_entries[i], prefix); code != yvo_e_ok)
                return code;
    }
    keys_.insert(keys_.end(), source_keys_.begin(), source_keys_.end());
    base_ = rows_;
    return yvo_e_ok;
}

yvo_error_t as_table_builder::place(const yvo_operation_t & read, const kernel::search_result & entry,
                                    std::size_t prefix)
{
    // An entry removed since it was found reads as a missing cell; any
    // other failed read fails the statement rather than pass as a value.
    if (read.error != yvo_e_ok && read.error != yvo_e_alias_not_found) return read.error;
    const std::string_view name = found_alias(entry);
    const std::string_view rest = name.size() > prefix ? name.substr(prefix) : std::string_view{};
    const std::size_t slash = rest.rfind('/');
    const std::string_view group =
        slash == std::string_view::npos ? std::string_view{} : rest.substr(0, slash);
    const std::string_view column_name = slash == std::string_view::npos ? rest : rest.substr(slash + 1);

    if (!group_.empty() && group_ != group) {
        source_keys_.emplace_back(group);
        rows_ = std::max(rows_, source_keys_.size());
    }
    const std::size_t kind = column_kind(read.type);
    auto found = table_.columns.find(std::string{column_name});
    if (found == table_.columns.end()) {
        found = table_.columns.emplace(std::string{column_name}, empty_column(kind)).first;
    } else if (found->second.index() != kind) {
        prepared_.errors.append_error(fmt::format(
            "entry '{}' of type '{}' is incompatible with previous elements of column '{}' (of type '{}')",
            name, kernel::printed_name(entry.type), column_name, column_kind_names[found->second.index()]));
        return yvo_e_incompatible_type;
    }
    auto & column = found->second;
    if (column_length(column) + 1 < rows_) pad_column(column, rows_ - 1);
    append_value(column, read);
    rows_ = std::max(rows_, column_length(column));

    if (group_.empty() || group_ == group) {
        if (source_keys_.size() + base_ < rows_) source_keys_.emplace_back(group);
    } else {
        for (auto & [other_name, other] : table_.columns)
            if (column_length(other) + 1 < rows_) pad_column(other, rows_ - 1);
    }
    group_ = group;
    return yvo_e_ok;
}

void as_table_builder::append_value(table_column & column, const yvo_operation_t & read)
{
    const bool missing = read.error == yvo_e_alias_not_found;
    std::visit(
        [&]<typename Values>(Values & values) {
            using value_type = typename Values::value_type;
            if (missing) {
                values.push_back(null_cell<value_type>());
            } else if constexpr (std::is_same_v<value_type, std::int64_t>) {
                values.push_back(read.int_get.value);
            } else if constexpr (std::is_same_v<value_type, double>) {
                values.push_back(read.double_get.value);
            } else if constexpr (std::is_same_v<value_type, timespec>) {
                values.push_back(timespec{read.timestamp_get.value.tv_sec, read.timestamp_get.value.tv_nsec});
            } else {
                // Blob and string reads share the record's layout.
                const auto * bytes = static_cast<const std::uint8_t *>(read.blob_get.content);
                const slice content{
                    bytes, bytes == nullptr ? 0 : static_cast<std::size_t>(read.blob_get.content_size)};
                if constexpr (std::is_same_v<value_type, slice>)
                    values.push_back(table_.arena.clone(content));
                else if (content.empty())
                    values.emplace_back();
                else
                    values.emplace_back(reinterpret_cast<const char *>(content.data()), content.size());
            }
        },
        column);
}

temporary_table as_table_builder::finish()
{
    // The longest column sets the rows: a later source may have fewer rows
    // than the columns an earlier one filled.
    std::size_t rows = keys_.size();
    for (const auto & [name, column] : table_.columns)
        rows = std::max(rows, column_length(column));
    for (auto & [name, column] : table_.columns)
        pad_column(column, rows);
    if (!table_.columns.contains("$key")) {
        keys_.resize(rows);
        table_.columns.emplace("$key", std::move(keys_));
    }
    return std::move(table_);
}

} // namespace

tl::expected<temporary_table, yvo_error_t> retrieve_as_table(prerequest & prepared,
                                                             client::node_client_base & client)
{
    as_table_builder builder{prepared, client};
    for (const auto & [request, entries] : prepared.found_entries.as_tables)
        if (const yvo_error_t code = builder.add_source(request, entries); code != yvo_e_ok)
            return tl::unexpected{code};
    return builder.finish();
}

} // namespace yvo::query
