#pragma once

// Replacing symbol codes by their texts, in two passes: the collection puts
// every code that the symbol table's code map does not know into a set of
// pending codes (fetched by the caller in one request per table), then the
// replacement turns the codes of a column and of its partial results into
// texts. The null code (INT64_MIN) is never collected; it and unknown codes
// become empty texts. Code maps are read through find() and end(), their
// mapped texts as anything that views as a std::string_view.

#include "log/emit.hpp"
#include "query_results/columns/timestamped_column.hpp"
#include "records/aggregation/final_result.hpp"

#include <limits>
#include <stdexcept>
#include <string_view>
#include <variant>

namespace yvo::query::symbols {

inline constexpr std::int64_t null_code = std::numeric_limits<std::int64_t>::min();

template <typename CodeMap, typename Pending>
void register_code(std::int64_t code, const CodeMap & known, Pending & pending)
{
    if (code == null_code || known.find(code) != known.end()) return;
    pending.insert(code);
}

// A new buffer with the code's text; empty for the null code and for a code
// the map does not hold. `known_out` tells which.
template <typename CodeMap>
shared_buffer text_of(std::int64_t code, const CodeMap & known, bool * unknown = nullptr)
{
    if (unknown) *unknown = false;
    if (code == null_code) return make_shared_buffer(slice{});
    const auto found = known.find(code);
    if (found == known.end()) {
        if (unknown) *unknown = true;
        return make_shared_buffer(slice{});
    }
    return make_shared_buffer(slice{std::string_view{found->second}});
}

template <typename CodeMap, typename Pending>
void visit_aggregation_codes(const aggregation::partial_result & result, const CodeMap & known,
                             Pending & pending)
{
    using namespace aggregation;
    if (const auto * p = std::get_if<yvo::data_point<std::int64_t>>(&result.as_variant())) {
        register_code(p->value, known, pending);
    } else if (const auto * a = std::get_if<accumulation_result<std::int64_t>>(&result.as_variant())) {
        register_code(a->int_value, known, pending);
    } else if (const auto * c = std::get_if<adjacent_count_result<std::int64_t>>(&result.as_variant())) {
        register_code(c->first, known, pending);
        register_code(c->last, known, pending);
    } else if (const auto * m = std::get_if<yvo::frequency_map<std::int64_t>>(&result.as_variant())) {
        for (const auto & entry : m->counts)
            register_code(entry.first, known, pending);
    }
}

// Only counts and integers are expected; anything else throws
// std::bad_variant_access.
template <typename CodeMap, typename Pending>
void visit_aggregation_codes(const aggregation::final_result & result, const CodeMap & known,
                             Pending & pending)
{
    if (std::holds_alternative<aggregation::count_result_t>(result.value)) return;
    register_code(std::get<aggregation::int_result_t>(result.value).int_value, known, pending);
}

// Throws std::bad_variant_access, before collecting anything, when the column
// does not hold int64 values.
template <typename CodeMap, typename Pending>
void visit_symbol_codes(const timestamped_column & column, const CodeMap & known, Pending & pending)
{
    const auto & codes = std::get<yvo::detail::result_column_storage<std::int64_t>>(column.storage);
    for (const std::int64_t code : codes.values)
        register_code(code, known, pending);
    for (const auto & entry : column.partial_results)
        visit_aggregation_codes(entry.second, known, pending);
}

// An adjacent count over codes, its first and last codes as their texts.
template <typename TextOf>
aggregation::adjacent_count_result<shared_buffer>
adjacent_count_of_texts(const aggregation::adjacent_count_result<std::int64_t> & codes,
                        TextOf && text_of_code)
{
    aggregation::adjacent_count_result<shared_buffer> texts;
    texts.count = codes.count;
    texts.first = text_of_code(codes.first);
    texts.last = text_of_code(codes.last);
    texts.first_timestamp = codes.first_timestamp;
    texts.adjacent_count = codes.adjacent_count;
    return texts;
}

template <typename CodeMap>
aggregation::partial_result resolve_code_aggregation(const aggregation::partial_result & result,
                                                     const CodeMap & known)
{
    using namespace aggregation;
    if (const auto * p = std::get_if<yvo::data_point<std::int64_t>>(&result.as_variant()))
        return yvo::data_point<symbol_result>{p->timestamp, symbol_result{text_of(p->value, known)},
                                              p->count};
    if (const auto * a = std::get_if<accumulation_result<std::int64_t>>(&result.as_variant()))
        return symbol_accumulation_result{a->count, text_of(a->int_value, known)};
    if (const auto * c = std::get_if<adjacent_count_result<std::int64_t>>(&result.as_variant()))
        return adjacent_count_of_texts(*c, [&known](std::int64_t code) { return text_of(code, known); });
    if (const auto * m = std::get_if<yvo::frequency_map<std::int64_t>>(&result.as_variant())) {
        // Codes that resolve to one text (unknown codes all give the empty
        // text) keep their frequencies: they add up under that text.
        yvo::frequency_map<shared_buffer> texts;
        texts.counts.reserve(m->counts.size());
        for (const auto & [code, frequency] : m->counts)
            texts.counts[text_of(code, known)] += frequency;
        return texts;
    }
    return result;
}

template <typename CodeMap>
aggregation::final_result resolve_code_aggregation(const aggregation::final_result & result,
                                                   const CodeMap & known)
{
    aggregation::final_result resolved = result;
    if (std::holds_alternative<aggregation::count_result_t>(result.value)) return resolved;
    resolved.value = aggregation::symbol_result{
        text_of(std::get<aggregation::int_result_t>(result.value).int_value, known)};
    return resolved;
}

// Turns a column of codes into a column of texts, and its partial results
// with it. A column that does not hold int64 values throws
// std::bad_variant_access before anything changes. Each point holding a code
// the map does not know is logged.
template <typename CodeMap>
void resolve_symbol_codes(timestamped_column & column, const CodeMap & known, std::string_view table_name)
{
    const auto & codes = std::get<yvo::detail::result_column_storage<std::int64_t>>(column.storage);
    yvo::detail::result_column_storage<shared_buffer> texts;
    texts.timestamps.reserve(codes.size());
    texts.values.reserve(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        bool unknown = false;
        auto text = text_of(codes.values[i], known, &unknown);
        if (unknown)
            log::emit(log::level::error, "could not resolve symbol code {} in symtable {}", codes.values[i],
                      table_name);
        texts.timestamps.push_back(codes.timestamps[i]);
        texts.values.push_back(std::move(text));
    }
    timestamped_column::partial_results_type results;
    for (const auto & [ts, result] : column.partial_results)
        results.emplace(ts, resolve_code_aggregation(result, known));

    // Nothing above changed the column; from here on nothing throws.
    column.value_type = yvo_query_result_string;
    column.partial_results = std::move(results);
    column.storage = std::move(texts);
}

} // namespace yvo::query::symbols
