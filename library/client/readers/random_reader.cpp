#include "client/readers/random_reader.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/read_definition_check.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "language/parse/parse_where.hpp"
#include "log/emit.hpp"
#include "util/any_unique_ptr.hpp"

#include <memory>
#include <utility>

namespace yvo::client {

namespace {

constexpr std::string_view random_reader_timestamp_column = "$timestamp";

yvo_error_t refuse(std::string_view message)
{
    log::emit(log::level::error, "{}", message);
    return yvo_e_invalid_argument;
}

// The empty alternative that a column of `type` is selected into.
output_column empty_values_of(kernel::column_type type)
{
    switch (type) {
    case kernel::column_type::double_:
        return select_output<double>{};
    case kernel::column_type::int64:
        return select_output<std::int64_t>{};
    case kernel::column_type::timestamp:
        return select_output<yvo::timespec>{};
    default:
        return select_output<slice>{};
    }
}

} // namespace

random_reader::~random_reader()
{
    validity = dead_object;
}

yvo_error_t random_reader::initialize_columns(std::span<const char * const> columns)
{
    if (columns.empty()) return refuse("the random reader requires at least one column");
    if (columns.front() == nullptr || std::string_view{columns.front()} != random_reader_timestamp_column)
        return refuse("the random reader requires the first column to be $timestamp");
    columns_by_name.reserve(columns.size());
    results.reserve(columns.size());
    for (std::size_t position = 0; position < columns.size(); ++position) {
        if (columns[position] == nullptr) return refuse("invalid column name");
        const std::string_view name{columns[position]};
        if (name.empty()) return refuse("column name cannot be empty");
        if (!columns_by_name.try_emplace(std::string{name}, position).second) {
            log::emit(log::level::error, "duplicate column name: {}", name);
            return yvo_e_invalid_argument;
        }
    }
    return yvo_e_ok;
}

yvo_error_t random_reader::initialize(const yvo::alias<> & table, std::span<const char * const> columns,
                                      const query::conditional_expression & filter)
{
    if (const auto code = initialize_columns(columns)) return code;
    table_name = table.name;
    if (!table_name.empty() && table_name.back() == '\0') table_name.pop_back();

    if (const auto code =
            client.token.initialize(client.client, table.id, ring_mapping::cached, uuid_generation::none);
        is_failure(code)) {
        log::emit(log::level::error, "the random reader cannot generate a transaction token: {}",
                  error_string(code));
        return code;
    }
    if (const auto code = init_select_context(client, context, table, filter, columns_by_name)) return code;
    filter_ = query::clone(filter);
    context.definition_beside = &definition_;
    context.move_watch_beside = &move_watch_beside_;

    column_descriptors.assign(columns.size() - 1, yvo_exp_batch_push_column_t{});
    results.assign(columns.size(), select_output<yvo::timespec>{});
    for (std::size_t position = 1; position < columns.size(); ++position) {
        const std::string_view name{columns[position]};
        const auto found = context.info.columns.find(name);
        if (found == context.info.columns.end()) {
            log::emit(log::level::error, "column {} is not found in table {}", name, table_name);
            context.prepared = false;
            return yvo_e_column_not_found;
        }
        column_descriptors[position - 1].data_type = static_cast<yvo_ts_column_type_t>(found->second.type);
        results[position] = empty_values_of(found->second.type);
    }
    describe_columns();
    return yvo_e_ok;
}

void random_reader::describe_columns()
{
    for (const auto & [name, position] : columns_by_name)
        if (position != 0)
            if (const auto found = context.info.columns.find(name); found != context.info.columns.end())
                column_descriptors[position - 1].name = found->first.c_str();
}

std::optional<yvo_error_t> random_reader::judge_read(yvo_error_t code)
{
    if (!read_may_owe_to_binding(code)) return code;
    auto [now, error] = definition_.definition(client.client, context.table);
    // The table gone is the answer; a definition that cannot be read
    // judges nothing, and the read's own answer stands.
    if (error == yvo_e_alias_not_found) return error;
    if (is_failure(error)) return code;
    // The columns asked for, then those the filter reads.
    std::vector<read_column> bound;
    const auto bind = [&](const std::string & name) {
        const auto found = context.info.columns.find(name);
        if (found == context.info.columns.end()) return;
        const auto & column = found->second;
        bound.push_back({found->first, column.index, column.type,
                         column.symtable ? std::string_view{*column.symtable} : std::string_view{}});
    };
    for (std::size_t position = 1; position < column_descriptors.size() + 1; ++position)
        for (const auto & [name, at] : columns_by_name)
            if (at == position) bind(name);
    for (const auto & name : columns_read_by(filter_))
        if (!columns_by_name.contains(name)) bind(name);
    const auto judged = judge_bound_columns(bound, context.definition.root(), now.root());
    if (judged.refusal) throw reader_definition_changed(table_name, *judged.refusal);
    if (!judged.moved) return code;
    // Prepared again by name, as when the reader was made: the columns, the
    // filter and the symbol tables of the definition now.
    if (const auto prepared = init_select_context(client, context, context.table, filter_, columns_by_name);
        is_failure(prepared))
        return prepared;
    describe_columns();
    log::emit(log::level::info,
              "random read of table '{}': its columns were numbered anew since the reader was made; reading "
              "them again by name",
              table_name);
    return std::nullopt;
}

yvo_error_t ts_random_reader_init(node_client_base & handle, const yvo::alias<> & table,
                                  std::span<const char * const> columns, std::string_view filter,
                                  yvo_random_reader_internal *& reader)
{
    query::conditional_expression condition{true};
    if (!filter.empty()) {
        auto [parsed, where, message] = query::parse_where(filter);
        if (!parsed) {
            log::emit(log::level::error, "failed to parse the filter string {}: {}", filter, message);
            return yvo_e_invalid_argument;
        }
        condition = std::move(where);
    }
    auto created = std::make_unique<random_reader>(handle);
    if (const auto code = created->initialize(table, columns, condition)) return code;
    random_reader * address = created.get();
    handle.objects().track(address, any_unique_ptr{std::move(created)}, "random reader");
    reader = address;
    return yvo_e_ok;
}

} // namespace yvo::client
