#pragma once

// Symbol columns come back from range reads as the codes their rows hold.
// `resolve_sym_codes` turns them into the symbols themselves, so a reader
// treats a symbol column like a string column from then on. Each distinct
// code the handle's cache lacks is asked for once per table and call; every
// point gets its own copy of its symbol in its payload's arena, so nothing
// points into the cache afterwards.

#include "client/readers/schema_name_text.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "errors/result_code.hpp"
#include "records/tables/timeseries_payload.hpp"
#include "records/tables/ts_root.hpp"

#include <yvo/error.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <variant>

namespace yvo {

// Room for `count` more points, growing each sequence to exactly what it
// then holds (no growth factor).
void reserve_extra(timeseries_payload<slice> & payload, std::size_t count);

// Orders the points by offset, keeping the order of equal offsets; each
// value moves with its offset.
void stable_sort(timeseries_payload_base<slice> & payload);

} // namespace yvo

namespace yvo::client {

namespace detail {

// The symbol payloads of one column's code payloads, one per base time.
timeseries_payload_set<slice> symbols_of_codes(const timeseries_payload_set<std::int64_t> & codes,
                                               const sym::sym_code_bimap & known);

} // namespace detail

// `sets[i]` holds the payloads of `columns[i]`: for a symbol column the
// codes (alternative 1), which become symbols (alternative 0; a null code,
// an unknown code and the empty symbol give the null slice). Returns 0, or
// the first failure of a symbol table's resolution, leaving every set as it
// was. The variant's alternatives 0 and 1 are the slice and the int64 sets.
template <typename PayloadSetVariant>
yvo_error_t resolve_sym_codes(node_client_base & handle, std::span<const kernel::column_mapping> columns,
                              std::span<PayloadSetVariant> sets)
{
    const auto is_symbol = [](const kernel::column_mapping & column) {
        return column.type == kernel::column_type::symbol;
    };
    sym::symbol_tables_resolver resolver{handle};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_symbol(columns[i])) continue;
        auto & entry = resolver.get(schema_name_text(columns[i].symtable));
        const auto & codes = std::get<1>(sets[i]);
        const auto known = entry.cache.mappings();
        for (const auto & payload : codes)
            for (const auto code : payload.values)
                if (code != sym::null_code && !known->code_to_symbol.contains(code))
                    entry.pending_codes.insert(code);
    }

    yvo_error_t failure = yvo_e_ok;
    resolver.for_each([&](sym::symbol_tables_resolver::symtable & entry) {
        if (failure != yvo_e_ok || entry.pending_codes.empty()) return;
        if (const auto error = entry.cache.resolve_codes(entry.pending_codes); is_failure(error))
            failure = error;
        entry.pending_codes.clear();
    });
    if (failure != yvo_e_ok) return failure;

    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!is_symbol(columns[i])) continue;
        auto & entry = resolver.get(schema_name_text(columns[i].symtable));
        auto symbols = [&] {
            const auto known = entry.cache.mappings();
            return detail::symbols_of_codes(std::get<1>(sets[i]), *known);
        }();
        sets[i].template emplace<0>(std::move(symbols));
    }
    return yvo_e_ok;
}

} // namespace yvo::client
