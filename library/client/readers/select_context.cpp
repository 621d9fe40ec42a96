#include "client/readers/select_context.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "errors/result_code.hpp"
#include "language/conditions/timestamp_narrowing.hpp"
#include "log/emit.hpp"
#include "records/aggregation/null_values.hpp"
#include "time/interval_lists.hpp"

#include <exception>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <variant>

namespace yvo::client {

namespace {

std::string schema_text(const boost::asio::const_buffer & field)
{
    std::string_view text{static_cast<const char *>(field.data()), field.size()};
    if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
    return std::string{text};
}

// The first entry of a name wins.
void append_column_info(std::map<std::string, kernel::column_info, std::less<>> & columns,
                        const kernel::column_mapping & column)
{
    kernel::column_info info{column.type, column.index, std::nullopt};
    if (column.symtable.size() != 0) info.symtable = schema_text(column.symtable);
    columns.emplace(schema_text(column.name), std::move(info));
}

query::ast::table_info describe_schema(const kernel::ts_root & schema)
{
    query::ast::table_info info;
    if (schema.aggregated) {
        for (const auto & column : schema.aggregated->columns)
            append_column_info(info.columns, column.column);
    } else {
        for (const auto & column : schema.columns)
            append_column_info(info.columns, column);
    }
    info.shard_size = static_cast<std::uint64_t>(schema.shard_size.count());
    info.ttl = static_cast<std::uint64_t>(schema.ttl.count());
    info.flags = 1;
    return info;
}

bool bare_constant(const query::conditional_expression & where) noexcept
{
    return std::holds_alternative<std::int64_t>(where.base()) ||
           std::holds_alternative<double>(where.base()) || std::holds_alternative<bool>(where.base()) ||
           std::holds_alternative<yvo::timespec>(where.base());
}

// Whether a condition holds texts, and the columns it reads.
struct condition_reads
{
    bool texts = false;
    std::set<std::string> columns;
};

void find_reads(const query::conditional_expression & condition, condition_reads & found)
{
    std::visit(
        [&](const auto & node) {
            using node_type = std::decay_t<decltype(node)>;
            if constexpr (std::is_same_v<node_type, query::identifier>) {
                found.columns.insert(node.name);
            } else if constexpr (std::is_same_v<node_type, std::string> ||
                                 std::is_same_v<node_type, query::regex> ||
                                 std::is_same_v<node_type, query::condition_set<std::string>>) {
                found.texts = true;
            } else if constexpr (requires { node.get().lhs; }) {
                find_reads(node.get().lhs, found);
                find_reads(node.get().rhs, found);
            } else if constexpr (requires { node.get().operand; }) {
                find_reads(node.get().operand, found);
            }
        },
        condition.base());
}

protocol::ts::symbol_tables symbols_read_as_texts(const select_context & context)
{
    condition_reads found;
    find_reads(context.where, found);
    if (!found.texts) return nullptr;
    auto tables = std::make_shared<std::unordered_map<std::string, protocol::ts::symbol_codes>>();
    for (const std::string & name : found.columns) {
        const auto column = context.info.columns.find(name);
        if (column == context.info.columns.end() || column->second.type != kernel::column_type::symbol ||
            !column->second.symtable)
            continue;
        const auto loaded = context.symbol_tables.find(*column->second.symtable);
        if (loaded == context.symbol_tables.end()) continue;
        auto & codes = (*tables)[loaded->first];
        codes.insert(loaded->second.symbols.begin(), loaded->second.symbols.end());
    }
    if (tables->empty()) return nullptr;
    return tables;
}

yvo_error_t prepare_select_context(client_information & information, select_context & context,
                                   const yvo::alias<> & table, const query::conditional_expression & where,
                                   const requested_columns & columns)
{
    auto [schema, error] = information.client.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(error)) {
        context.info = query::ast::table_info{};
        context.info.flags = 1;
        return error;
    }
    context.info = describe_schema(schema.root());
    context.definition = std::move(schema);
    context.table = table;
    context.where = query::clone(where);
    context.sent_symbols = nullptr;
    context.output_positions.clear();
    context.column_indexes.clear();
    context.output_positions.reserve(columns.size());
    context.column_indexes.reserve(columns.size());

    for (const auto & [name, position] : columns) {
        if (name == "$timestamp" || context.info.columns.contains(name)) continue;
        log::emit(log::level::error, "column {} is not found in table {}", name, table.name);
        return yvo_e_column_not_found;
    }
    for (const auto & [name, column] : context.info.columns) {
        if (column.symtable) {
            if (const auto code = resolve_sym_table(information, *column.symtable, context.symbol_tables);
                is_failure(code))
                return code;
        }
        const auto requested = columns.find(name);
        if (requested == columns.end()) continue;
        context.column_indexes.push_back(column.index);
        context.output_positions.insert_or_assign(column.index, requested->second);
        if (column.type == kernel::column_type::symbol && column.symtable)
            context.output_symbol_tables.insert_or_assign(requested->second, *column.symtable);
    }
    if (const yvo_error_t code = resolve_where_clause_symbols(context); code != yvo_e_ok) return code;
    context.sent_symbols = symbols_read_as_texts(context);
    return yvo_e_ok;
}

} // namespace

yvo_error_t init_select_context(client_information & information, select_context & context,
                                const yvo::alias<> & table, const query::conditional_expression & where,
                                const requested_columns & columns)
{
    context.prepared = false;
    const yvo_error_t code = prepare_select_context(information, context, table, where, columns);
    // Anything short of complete success (a symbol its table lacks carries
    // no severity) leaves the context unusable.
    context.prepared = code == yvo_e_ok;
    return code;
}

yvo_error_t resolve_sym_table(client_information & information, const std::string & name,
                              std::unordered_map<std::string, select_context::sym_lookup> & tables)
{
    sym::symbol_table_cache cache{information.client, name};
    if (const yvo_error_t code = cache.resolve_all_symbols(); is_failure(code)) return code;
    auto & entry = tables[name];
    {
        const auto view = cache.mappings();
        entry.symbols = sym::code_symbol_map{view->code_to_symbol.begin(), view->code_to_symbol.end()};
    }
    entry.codes.reserve(entry.symbols.size());
    for (const auto & [code, symbol] : entry.symbols)
        entry.codes.emplace(symbol, code);
    return yvo_e_ok;
}

yvo_error_t resolve_where_clause_symbols(select_context & context)
{
    if (bare_constant(context.where)) return yvo_e_ok;
    query::statement_tables tables;
    tables.emplace(context.table.name, context.info.columns);
    // One table: a column never needs its table named.
    const query::condition_qualifier unchanged =
        [](const query::statement_tables &, const query::conditional_expression & node) { return node; };
    std::vector<query::detail::symbol_literal> literals;
    try {
        literals = query::find_symbol_literals(context.where, tables, unchanged);
    } catch (const std::out_of_range &) {
        log::emit(log::level::error, "where clause for table {} names a column of another table",
                  context.table.name);
        return yvo_e_invalid_argument;
    }
    return replace_symbols_in_where_clause(literals, context);
}

yvo_error_t replace_symbols_in_where_clause(const std::vector<query::detail::symbol_literal> & literals,
                                            select_context & context)
{
    const auto & table = context.table.name;
    for (const auto & literal : literals) {
        const auto found = context.symbol_tables.find(literal.symtable_name);
        if (found == context.symbol_tables.end()) {
            log::emit(log::level::error, "could not resolve symbol table {} used in table {}",
                      literal.symtable_name, table);
            return yvo_e_alias_not_found;
        }
        const auto & codes = found->second.codes;
        const auto missing = [&](const std::string & symbol) {
            log::emit(log::level::error, "could not resolve symbol {} for symbol table {} used in table {}",
                      symbol, literal.symtable_name, table);
            return yvo_e_element_not_found;
        };
        if (literal.literal == nullptr) {
            log::emit(log::level::error,
                      "expected symbol literal (string) at {} in where clause for table {}",
                      literal.symtable_name, table);
            return yvo_e_invalid_argument;
        }
        auto & node = *literal.literal;
        if (const auto * text = std::get_if<std::string>(&node.base())) {
            const auto code = codes.find(*text);
            if (code != codes.end()) {
                node = query::conditional_expression{code->second};
            } else if (context.absent_symbols_name_none) {
                // The empty text is NULL; no symbol has a negative code.
                node = query::conditional_expression{text->empty() ? query::null_int64 : std::int64_t{-1}};
            } else {
                return missing(*text);
            }
        } else if (const auto * set = std::get_if<query::condition_set<std::string>>(&node.base())) {
            std::vector<std::int64_t> replaced;
            replaced.reserve(set->get().values.size());
            for (const auto & symbol : set->get().values) {
                const auto code = codes.find(symbol);
                if (code != codes.end())
                    replaced.push_back(code->second);
                else if (!context.absent_symbols_name_none)
                    return missing(symbol);
                else if (symbol.empty())
                    replaced.push_back(query::null_int64);
            }
            node = query::condition_set<std::int64_t>{
                query::ordered_set<std::int64_t>::from(std::move(replaced))};
        } else {
            log::emit(log::level::error,
                      "expected symbol literal (string) at {} in where clause for table {}",
                      literal.symtable_name, table);
            return yvo_e_invalid_argument;
        }
    }
    return yvo_e_ok;
}

query::conditional_expression filter_intervals(time::interval_list & intervals,
                                               query::conditional_expression condition)
{
    time::merge_time_intervals(intervals);
    query::narrow_by_timestamp_conditions(intervals, condition);
    return condition;
}

std::set<std::string> columns_read_by(const query::conditional_expression & condition)
{
    condition_reads found;
    find_reads(condition, found);
    return std::move(found.columns);
}

bool select_context_usable(const select_context & context) noexcept
{
    return context.prepared && !context.table.name.empty() && !context.info.columns.empty() &&
           context.column_indexes.size() == context.output_positions.size();
}

} // namespace yvo::client
