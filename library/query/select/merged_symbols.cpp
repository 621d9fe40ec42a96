#include "query/select/merged_symbols.hpp"

#include "client/readers/symbol_table_cache.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "query_results/columns/symbol_resolution.hpp"

#include <string_view>

namespace yvo::query {
namespace {

void add_symbol_code(std::int64_t code, client::sym::code_set & codes)
{
    if (code != client::sym::null_code) codes.insert(code);
}

// A code's text; the empty text (no value) for the NULL code and a code
// without a text.
shared_buffer merged_text_of_code(std::int64_t code, const symbol_code_texts & texts)
{
    const auto found = texts.find(code);
    if (found == texts.end() || !found->second) return make_shared_buffer(slice{});
    return found->second;
}

} // namespace

void add_aggregate_codes(const aggregation::partial_result & result, client::sym::code_set & codes)
{
    using namespace aggregation;
    const auto & held = result.as_variant();
    if (const auto * point = std::get_if<yvo::data_point<std::int64_t>>(&held)) {
        add_symbol_code(point->value, codes);
    } else if (const auto * adjacent = std::get_if<adjacent_count_result<std::int64_t>>(&held)) {
        add_symbol_code(adjacent->first, codes);
        add_symbol_code(adjacent->last, codes);
    } else if (const auto * counted = std::get_if<yvo::frequency_map<std::int64_t>>(&held)) {
        for (const auto & entry : counted->counts)
            add_symbol_code(entry.first, codes);
    } else if (const auto * gathered = std::get_if<yvo::data_array<std::int64_t>>(&held)) {
        if (gathered->values)
            for (const std::int64_t code : *gathered->values)
                add_symbol_code(code, codes);
    }
}

yvo_error_t read_symbol_texts(client::node_client_base & client, const pending_symbol_codes & pending,
                              symbol_texts_by_table & texts)
{
    client::sym::symbol_tables_resolver resolver{client};
    for (const auto & [name, codes] : pending) {
        // Known without a code too: its NULL codes read as no text.
        auto & read = texts[name];
        if (codes.empty()) continue;
        auto & table = resolver.get(name);
        if (const yvo_error_t code = table.cache.resolve_codes(codes); client::is_failure(code)) return code;
        // One table's content is read at a time, under its own lock.
        const auto known = table.cache.mappings();
        for (const std::int64_t code : codes) {
            const auto found = known->code_to_symbol.find(code);
            if (found == known->code_to_symbol.end()) {
                log::emit(log::level::error, "could not resolve symbol code {} in symtable {}", code, name);
                continue;
            }
            read.try_emplace(code, make_shared_buffer(slice{std::string_view{found->second}}));
        }
    }
    return yvo_e_ok;
}

aggregation::partial_result aggregate_of_texts(const aggregation::partial_result & result,
                                               const symbol_code_texts & texts)
{
    using namespace aggregation;
    const auto & held = result.as_variant();
    if (const auto * point = std::get_if<yvo::data_point<std::int64_t>>(&held))
        return yvo::data_point<shared_buffer>{point->timestamp, merged_text_of_code(point->value, texts),
                                              point->count};
    if (const auto * adjacent = std::get_if<adjacent_count_result<std::int64_t>>(&held))
        return query::symbols::adjacent_count_of_texts(
            *adjacent, [&texts](std::int64_t code) { return merged_text_of_code(code, texts); });
    if (const auto * counted = std::get_if<yvo::frequency_map<std::int64_t>>(&held)) {
        // Codes without a text are no value, and counted as none.
        yvo::frequency_map<shared_buffer> read;
        read.counts.reserve(counted->counts.size());
        for (const auto & [code, frequency] : counted->counts) {
            const auto found = texts.find(code);
            if (found != texts.end() && found->second && !found->second->empty())
                read.counts[found->second] += frequency;
        }
        return read;
    }
    if (const auto * gathered = std::get_if<yvo::data_array<std::int64_t>>(&held)) {
        yvo::data_array<shared_buffer> read;
        read.timestamp = gathered->timestamp;
        if (gathered->values) {
            read.values = std::make_shared<yvo::data_array<shared_buffer>::values_type>();
            read.values->reserve(gathered->values->size());
            for (const std::int64_t code : *gathered->values)
                read.values->push_back(merged_text_of_code(code, texts));
        }
        return read;
    }
    return result;
}

} // namespace yvo::query
