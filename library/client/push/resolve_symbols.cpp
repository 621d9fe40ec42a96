#include "client/push/resolve_symbols.hpp"

#include "client/readers/pending_symbols.hpp"
#include "client/readers/symbol_length.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"

#include <yvo/value_records.h>

#include <string_view>

namespace yvo::client {

namespace {

// Calls `visit(table, column schema, strings, column name)` for every
// pushed symbol column of a table with rows, in push order.
template <typename Visit>
void for_each_symbol_column(std::span<const yvo_exp_batch_push_table_t> tables,
                            const yvo_exp_batch_push_table_schema_t * schemas, Visit && visit)
{
    for (std::size_t t = 0; t < tables.size(); ++t) {
        const auto & data = tables[t].data;
        if (data.row_count == 0 || data.column_count == 0) continue;
        for (std::size_t j = 0; j < data.column_count; ++j) {
            const auto & schema = schemas[t].columns[j];
            if (schema.symtable == nullptr || schema.symtable[0] == '\0') continue;
            const auto * strings = static_cast<const yvo_string_t *>(data.columns[j].data);
            const char * name = data.columns[j].name;
            visit(data, schema, std::span{strings, data.row_count}, std::string_view{name ? name : ""});
        }
    }
}

bool is_null(const yvo_string_t & value) noexcept
{
    return value.data == nullptr || value.length == 0;
}

std::string_view text_of(const yvo_string_t & value) noexcept
{
    return {value.data, value.length};
}

} // namespace

bool has_symbol_columns(std::span<const yvo_exp_batch_push_table_t> tables,
                        const yvo_exp_batch_push_table_schema_t * schemas)
{
    bool found = false;
    for_each_symbol_column(tables, schemas, [&](const auto &, const auto &, auto, auto) { found = true; });
    return found;
}

std::variant<symbol_codes, yvo_error_t> resolve_symbols(node_client_base & handle,
                                                        std::span<const yvo_exp_batch_push_table_t> tables,
                                                        const yvo_exp_batch_push_table_schema_t * schemas,
                                                        const std::function<bool()> & refused)
{
    sym::symbol_tables_resolver resolver{handle};
    std::size_t symbol_columns = 0;
    for_each_symbol_column(
        tables, schemas, [&](const auto &, const auto & schema, auto strings, auto column) {
            ++symbol_columns;
            auto & entry = resolver.get(std::string_view{schema.symtable});
            const auto known = entry.cache.mappings();
            for (const auto & value : strings) {
                if (is_null(value)) continue;
                const auto text = text_of(value);
                if (const auto refusal = symbol_length_refusal(column, schema.symtable, text.size());
                    !refusal.empty())
                    throw api_exception(yvo_e_alias_too_long, log::level::error, "{}", refusal);
                if (!known->symbol_to_code.contains(text)) entry.pending_symbols.emplace(text);
            }
        });

    if (const yvo_error_t failure = sym::add_pending_symbols(handle, resolver, refused); failure != yvo_e_ok)
        return failure;

    symbol_codes codes;
    codes.reserve(symbol_columns);
    for_each_symbol_column(tables, schemas, [&](const auto & data, const auto & schema, auto strings, auto) {
        auto & entry = resolver.get(std::string_view{schema.symtable});
        auto & out = codes[symbol_codes_key{entry.cache.name(), schema.index}];
        out.reserve(out.size() + data.row_count);
        const auto known = entry.cache.mappings();
        for (const auto & value : strings) {
            if (is_null(value)) {
                out.push_back(null_symbol_code);
                continue;
            }
            const auto text = text_of(value);
            if (const auto found = known->symbol_to_code.find(text); found != known->symbol_to_code.end()) {
                out.push_back(found->second);
                continue;
            }
            log::emit(log::level::error, "failed to lookup symbol '{}' in symtable '{}' after resolve", text,
                      entry.cache.name());
            out.push_back(unknown_symbol_code);
        }
    });
    return codes;
}

} // namespace yvo::client
