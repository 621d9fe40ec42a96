#include "client/readers/symbol_table_cache.hpp"
#include "client/readers/symbol_table_sets.hpp"
#include "language/parse/reserved.hpp"
#include "log/emit.hpp"
#include "query/select/execute_select.hpp"
#include "query_results/columns/symbol_resolution.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "util/integer_hasher.hpp"

#include <boost/unordered/unordered_flat_map.hpp>
#include <boost/unordered/unordered_flat_set.hpp>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace yvo::query {

namespace {

using code_values = std::vector<std::int64_t, tbb::scalable_allocator<std::int64_t>>;
using slice_values = std::vector<slice, tbb::scalable_allocator<slice>>;

struct symbol_column
{
    kernel::ts_column_index index;
    const std::string * symtable;
};

std::vector<symbol_column> symbol_columns_of(const table_info & table)
{
    std::vector<symbol_column> columns;
    for (const auto & [name, column] : table.table_columns.columns)
        if (column.type == kernel::column_type::symbol && column.symtable)
            columns.push_back({column.index, &*column.symtable});
    return columns;
}

// The symbols of one symbol column's codes, each copied into the raw rows'
// arena once however many rows hold it: small codes (as symbol tables number
// them) find their copy by index, the others through a map.
class copied_symbols
{
  public:
    // Reads the table's content through `known`, whose lock it holds.
    copied_symbols(client::sym::symbol_table_cache::view known, const std::string & symtable,
                   memory_arena & arena)
        : known_{std::move(known)}, symtable_{symtable}, arena_{arena}
    {
    }

    // A null code gives the empty string, an unknown one too, logged for
    // each row that holds it.
    slice_values of(const code_values & codes)
    {
        slice_values symbols;
        symbols.reserve(codes.size());
        for (const std::int64_t code : codes)
            symbols.push_back(code == client::sym::null_code ? slice{} : symbol_of(code));
        return symbols;
    }

  private:
    static constexpr std::int64_t indexed_codes = 4096;

    slice symbol_of(std::int64_t code)
    {
        if (code >= 0 && code < indexed_codes) {
            const auto at = static_cast<std::size_t>(code);
            if (indexed_.empty()) {
                indexed_.resize(indexed_codes);
                indexed_found_.resize(indexed_codes);
            }
            if (indexed_found_[at] == 0) {
                const std::optional<slice> copy = copy_of(code);
                if (!copy) return {};
                indexed_[at] = *copy;
                indexed_found_[at] = 1;
            }
            return indexed_[at];
        }
        if (const auto seen = others_.find(code); seen != others_.end()) return seen->second;
        const std::optional<slice> copy = copy_of(code);
        if (!copy) return {};
        others_.emplace(code, *copy);
        return *copy;
    }

    // Nothing for an unknown code (logged).
    std::optional<slice> copy_of(std::int64_t code)
    {
        const auto found = known_->code_to_symbol.find(code);
        if (found == known_->code_to_symbol.end()) {
            log::emit(log::level::error, "could not resolve symbol code {} in symtable {}", code, symtable_);
            return std::nullopt;
        }
        return arena_.clone(slice{std::string_view{found->second}});
    }

    client::sym::symbol_table_cache::view known_;
    const std::string & symtable_;
    memory_arena & arena_;
    std::vector<slice> indexed_;
    std::vector<std::uint8_t> indexed_found_;
    boost::unordered_flat_map<std::int64_t, slice, tools::integer_hasher> others_;
};

const kernel::column_info & checked_column(const ast::table_info & table, const std::string & name)
{
    const auto found = table.columns.find(name);
    if (found == table.columns.end()) throw std::out_of_range{"flat_map::at key not found"};
    return found->second;
}

// The symbol table of the column a result column reads, or null. Columns
// merged across tables take the first table's, in name order, that has one.
const std::string * get_symtable(const native_function & function, const table_map & tables)
{
    const identifier & column = function.column;
    if (column == reserved::identifier::timestamp) return nullptr;
    if (column.qualifier == reserved::table::multitables.name) {
        for (const auto & [key, table] : tables) {
            const auto found = table.table_columns.columns.find(column.name);
            if (found != table.table_columns.columns.end() && found->second.symtable)
                return &*found->second.symtable;
        }
        return nullptr;
    }
    const auto & table = tables.at(make_alias(column.qualifier));
    const auto & found = checked_column(table.table_columns, column.name);
    return found.symtable ? &*found.symtable : nullptr;
}

// Whether the result of the aggregation is one of the column's values,
// which a symbol column holds as codes.
bool picks_a_value(aggregation_type type) noexcept
{
    switch (type) {
    case aggregation_type::first:
    case aggregation_type::last:
    case aggregation_type::min:
    case aggregation_type::max:
    case aggregation_type::abs_min:
    case aggregation_type::abs_max:
    case aggregation_type::none:
    case aggregation_type::first_timestamp:
    case aggregation_type::last_timestamp:
    case aggregation_type::min_timestamp:
    case aggregation_type::max_timestamp:
    case aggregation_type::abs_min_timestamp:
    case aggregation_type::abs_max_timestamp:
        return true;
    default:
        return false;
    }
}

// Codes travel as int64 values: a column of times (a `.$timestamp` form)
// holds none.
bool holds_codes(const timestamped_column & column) noexcept
{
    return std::holds_alternative<yvo::detail::result_column_storage<std::int64_t>>(column.storage);
}

// The symbol column of a table that the look-back function reads, or null.
const std::string * lookback_symtable(const native_function & function, const table_map & tables)
{
    if (function.column == reserved::identifier::timestamp) return nullptr;
    const auto table = tables.find(make_alias(function.column.qualifier));
    if (table == tables.end()) return nullptr;
    const auto & columns = table->second.table_columns.columns;
    const auto found = columns.find(function.column.name);
    if (found == columns.end() || found->second.type != kernel::column_type::symbol) return nullptr;
    return found->second.symtable ? &*found->second.symtable : nullptr;
}

} // namespace

yvo_error_t execute_select::resolve_symbols()
{
    client::sym::symbol_tables_resolver resolver{client_};
    // A symbol column's last value before the range comes as its code; the
    // join places it among the column's texts.
    for (const auto & [table, functions] : results_.lookback_results)
        for (const auto & [function, points] : functions) {
            const std::string * symtable = lookback_symtable(function, *request_.tables);
            if (symtable == nullptr) continue;
            auto & entry = resolver.get(*symtable);
            for (const auto & point : points)
                symbols::visit_aggregation_codes(point, entry.cache.mappings()->code_to_symbol,
                                                 entry.pending_codes);
        }
    for (const auto & [function, column] : results_.native_columns) {
        if (!column || !picks_a_value(function.aggregation) || !holds_codes(*column)) continue;
        const std::string * symtable = get_symtable(function, *request_.tables);
        if (symtable == nullptr) continue;
        auto & entry = resolver.get(*symtable);
        symbols::visit_symbol_codes(*column, entry.cache.mappings()->code_to_symbol, entry.pending_codes);
    }
    for (const auto & [key, rows] : results_.raw_results) {
        for (const auto & column : symbol_columns_of(request_.tables->at(key))) {
            auto & entry = resolver.get(*column.symtable);
            const auto known = entry.cache.mappings();
            // Each code is looked up in the cache once, however many rows hold it.
            boost::unordered_flat_set<std::int64_t, tools::integer_hasher> checked;
            for (const auto & bucket : rows.buckets) {
                const auto found = bucket.values.find(column.index);
                if (found == bucket.values.end()) continue;
                for (const std::int64_t code : std::get<code_values>(found->second))
                    if (code != client::sym::null_code && checked.insert(code).second &&
                        !known->code_to_symbol.contains(code))
                        entry.pending_codes.insert(code);
            }
        }
    }

    yvo_error_t failure = yvo_e_ok;
    resolver.for_each([&failure](client::sym::symbol_tables_resolver::symtable & entry) {
        if (client::is_failure(failure) || entry.pending_codes.empty()) return;
        if (const yvo_error_t code = entry.cache.resolve_codes(entry.pending_codes); client::is_failure(code))
            failure = code;
        entry.pending_codes.clear();
    });
    if (client::is_failure(failure)) return failure;

    for (auto & [key, rows] : results_.raw_results) {
        const auto columns = symbol_columns_of(request_.tables->at(key));
        if (columns.empty()) continue;
        // Buckets are reached read-only in their set: each is taken out,
        // changed and put back at the end, which keeps their order. One
        // column at a time, so that one view of a symbol table's content
        // (and its lock) is held at a time.
        std::vector<protocol::ts::select_buckets::node_type> taken;
        while (!rows.buckets.empty())
            taken.push_back(rows.buckets.extract(rows.buckets.begin()));
        for (const auto & column : columns) {
            copied_symbols copies{resolver.get(*column.symtable).cache.mappings(), *column.symtable,
                                  rows.arena};
            for (auto & node : taken) {
                auto found = node.value().values.find(column.index);
                if (found == node.value().values.end()) continue;
                auto symbols = copies.of(std::get<code_values>(found->second));
                found->second.emplace<slice_values>(std::move(symbols));
            }
        }
        protocol::ts::select_buckets resolved;
        for (auto & node : taken)
            resolved.insert(resolved.end(), std::move(node));
        rows.buckets = std::move(resolved);
    }

    for (auto & [function, column] : results_.native_columns) {
        if (!column || !picks_a_value(function.aggregation) || !holds_codes(*column)) continue;
        const std::string * symtable = get_symtable(function, *request_.tables);
        if (symtable == nullptr) continue;
        auto & entry = resolver.get(*symtable);
        symbols::resolve_symbol_codes(*column, entry.cache.mappings()->code_to_symbol, *symtable);
    }
    for (auto & [table, functions] : results_.lookback_results)
        for (auto & [function, points] : functions) {
            const std::string * symtable = lookback_symtable(function, *request_.tables);
            if (symtable == nullptr) continue;
            const auto known = resolver.get(*symtable).cache.mappings();
            for (auto & point : points)
                if (const auto * code = std::get_if<yvo::data_point<std::int64_t>>(&point.as_variant()))
                    point = yvo::data_point<shared_buffer>{
                        code->timestamp, symbols::text_of(code->value, known->code_to_symbol), code->count};
        }
    return yvo_e_ok;
}

} // namespace yvo::query
