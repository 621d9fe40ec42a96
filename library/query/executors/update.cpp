#include "query/executors/update.hpp"
#include "network/client.hpp"

#include "client/readers/pending_symbols.hpp"
#include "client/readers/symbol_length.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "client/tables/update_where_message.hpp"
#include "errors/result_code.hpp"
#include "query/executors/create.hpp"
#include "query/executors/table_batch.hpp"
#include "query/executors/update_refused.hpp"
#include "query/prepare/update_value_kind.hpp"
#include "query/statement/init_transaction.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

namespace yvo::query {

namespace {

using value_map = std::unordered_map<kernel::ts_column_index, conditional_expression>;
using symbol_copy = std::unordered_map<std::string, protocol::ts::symbol_codes>;

// Alternatives of conditional_expression the checks name.
constexpr std::size_t null_alternative = 0;
constexpr std::size_t integer_alternative = 1;
constexpr std::size_t double_alternative = 2;
constexpr std::size_t timestamp_alternative = 4;
constexpr std::size_t text_alternative = 5;
constexpr std::size_t identifier_alternative = 7;
// The compound expressions (operations, casts, aggregations, ...), computed
// by the nodes; their kinds were compared with the columns' when the
// statement was prepared.
constexpr std::size_t first_compound_alternative = 13;

// A text assigned to a symbol column, turned into its code once the table's
// texts are resolved. The value is found again by its column index: the
// value map may rehash while assignments are added.
struct symbol_conversion
{
    kernel::ts_column_index column;
    std::string symtable;
    std::string text;
};

// The literal alternative a column of the type takes.
std::optional<std::size_t> update_literal_alternative(kernel::column_type type) noexcept
{
    switch (type) {
    case kernel::column_type::double_:
        return double_alternative;
    case kernel::column_type::int64:
        return integer_alternative;
    case kernel::column_type::timestamp:
        return timestamp_alternative;
    case kernel::column_type::blob:
    case kernel::column_type::string:
    case kernel::column_type::symbol:
        return text_alternative;
    }
    return std::nullopt;
}

// Why SET c = other is refused, and what to write instead: a number is
// copied through an expression that keeps it, a text or a time by none.
std::string bare_column_refusal(const identifier & column, const identifier & source,
                                kernel::column_type type)
{
    const std::string head =
        fmt::format("UPDATE takes no bare column as a value ({} = {}), for a column of any "
                    "type",
                    column.name, source.str());
    if (type == kernel::column_type::int64 || type == kernel::column_type::double_)
        return fmt::format("{}: write an expression that keeps the number, as SET {} = {} * 1.", head,
                           column.name, source.str());
    const std::string why =
        type == kernel::column_type::timestamp
            ? fmt::format("a time takes no arithmetic ({} + 0 gives no value)", source.str())
            : fmt::format("an expression changes a text ({} || '' is NULL, as '' is)", source.str());
    return fmt::format(
        "{}, and {}, so UPDATE cannot copy one column into another here: copy the table instead, "
        "with INSERT INTO a new table SELECT $timestamp, {} AS {}, ... FROM the table.",
        head, why, source.str(), column.name);
}

yvo_error_t check_update_value(error_trace & trace, const conditional_expression & value,
                               const identifier & column, const kernel::column_info & info)
{
    const auto accepted = update_literal_alternative(info.type);
    const auto words = words_of_update_column(info.type);
    if (!accepted || !words) {
        trace.append_error("Column '{}' has unknown type {}.", column.str(),
                           static_cast<unsigned>(info.type));
        return yvo_e_internal_local;
    }
    const std::size_t alternative = value.index();
    if (alternative == *accepted || alternative >= first_compound_alternative) return yvo_e_ok;
    trace.append_error("Column '{}' of type {} can only accept {}.", column.str(), words->type, words->takes);
    if (alternative == identifier_alternative)
        trace.append_error("{}", bare_column_refusal(column, std::get<identifier>(value), info.type));
    return yvo_e_invalid_query;
}

symbol_copy copy_update_symbols(const symbol_table_texts * texts)
{
    symbol_copy copy;
    if (texts == nullptr) return copy;
    for (const auto & [name, codes] : *texts)
        copy.emplace(name, protocol::ts::symbol_codes(codes.begin(), codes.end()));
    return copy;
}

} // namespace

yvo_error_t execute_update::execute() const
{
    if (request.where_evaluation == evaluation_type::always_false) return yvo_e_ok;
    if (request.transaction == nullptr || !is_complete(*request.transaction) || request.tables == nullptr ||
        request.where == nullptr || request.assignments == nullptr)
        return yvo_e_internal_local;

    client::transaction<client::node_client_base> txn{client, *request.transaction};
    for (const auto & [table, info] : *request.tables) {
        const yvo_error_t code = update(txn, table);
        if (!client::is_failure(code)) continue;
        results.errors.append_error("Could not update table '{}'.", table.name);
        return close_statement_transaction(txn, code, results.errors);
    }
    return close_statement_transaction(txn, yvo_e_ok, results.errors);
}

yvo_error_t execute_update::update(client::transaction<client::node_client_base> & txn,
                                   const yvo::alias<> & table) const
{
    error_trace & trace = results.errors;
    const table_info * found = detail::find_batch_table(*request.tables, table);
    if (found == nullptr) {
        trace.append_error("Missing information about table '{}'", table.name);
        return yvo_e_alias_not_found;
    }
    const ast::table_info & info = found->table_columns;

    symbol_copy symbols = copy_update_symbols(results.symbol_literals);
    client::sym::symbol_tables_resolver resolver{client};
    value_map values;
    values.reserve(request.assignments->size());
    std::vector<symbol_conversion> conversions;

    for (const auto & [column, value] : *request.assignments) {
        if (!column.qualifier.empty() && column.qualifier != table.name) continue;
        const auto described = info.columns.find(column.name);
        if (described == info.columns.end()) continue;
        const kernel::column_info & target = described->second;
        const auto [stored, inserted] = values.try_emplace(target.index, value);
        if (!inserted) {
            trace.append_error("Column '{}' must not be repeated in UPDATE query.", column.str());
            return yvo_e_invalid_query;
        }
        conditional_expression & assigned = stored->second;
        // The smallest int64 is the int64 NULL: NULL in a column of any
        // type, as INSERT writes it, never the number -9.2e18.
        if (assigned.index() == integer_alternative &&
            std::get<std::int64_t>(assigned) == std::numeric_limits<std::int64_t>::min())
            assigned = null_value{};
        if (assigned.index() == null_alternative) continue;
        if (target.type == kernel::column_type::double_ && assigned.index() == integer_alternative)
            assigned = static_cast<double>(std::get<std::int64_t>(assigned));
        if (const yvo_error_t code = check_update_value(trace, assigned, column, target); code != yvo_e_ok)
            return code;
        if (target.type != kernel::column_type::symbol || assigned.index() != text_alternative) continue;

        const std::string & text = std::get<std::string>(assigned);
        const std::string symtable = target.symtable.value_or(std::string{});
        if (const auto refusal = client::symbol_length_refusal(column.name, symtable, text.size());
            !refusal.empty()) {
            trace.append_error("{}", refusal);
            return yvo_e_alias_too_long;
        }
        auto & record = resolver.get(symtable);
        if (!text.empty() && !record.pending_symbols.contains(text)) {
            const auto known = record.cache.mappings();
            if (!known->symbol_to_code.contains(text)) record.pending_symbols.insert(text);
        }
        conversions.push_back({target.index, symtable, text});
    }

    // Texts new to their symbol tables are added only once the nodes said
    // they take an UPDATE of the statement's tables from the user.
    const auto refused = [&] { return update_refused(client, *request.tables, table); };
    const yvo_error_t resolved = client::sym::add_pending_symbols(client, resolver, refused);
    // A refusal names the right.
    if (resolved == yvo_e_access_denied) return resolved;
    if (resolved != yvo_e_ok) {
        trace.append_error("Could not resolve symbols for table '{}'", table.name);
        return resolved;
    }

    for (const symbol_conversion & conversion : conversions) {
        std::int64_t code = std::numeric_limits<std::int64_t>::min();
        if (!conversion.text.empty()) {
            const auto known = resolver.get(conversion.symtable).cache.mappings();
            const auto at = known->symbol_to_code.find(conversion.text);
            // A text the cluster gave no code would be written as another
            // symbol's code: the table is refused instead.
            if (at == known->symbol_to_code.end()) {
                trace.append_error("Could not resolve symbols for table '{}'", table.name);
                return yvo_e_internal_local;
            }
            code = at->second;
        }
        values.at(conversion.column) = code;
        symbols[conversion.symtable].try_emplace(code, conversion.text);
    }

    protocol::ts::update_where message;
    message.table = client::name_bytes(table.name);
    message.info = info;
    if (results.time_ranges != nullptr)
        message.ranges = *results.time_ranges;
    else
        message.ranges = request.ranges;
    if (message.ranges.empty() && is_general_table(*found)) message.ranges.push_back(all_time_interval());
    message.where = *request.where;
    message.symbols = std::make_shared<const symbol_copy>(std::move(symbols));
    message.assignments = std::move(values);

    client::batch_token batch{txn.token()};
    if (const yvo_error_t queued = client::prepare_ordered_batch(batch, message); queued != yvo_e_ok) {
        trace.append_error("Could not prepare batch to update table '{}'.", table.name);
        return queued;
    }
    if (const auto grouped =
            client::queue_operations_grouped(batch.ordered_batch, batch, client::on_error_behaviour::stop))
        return client::map_error(grouped, yvo_e_origin_system_local);
    client::ts_erase_range_batch_policy policy{&client.perf(), txn};
    return client.invalidate_on_error(client::run_requests_grouped(client, batch, policy));
}

} // namespace yvo::query
