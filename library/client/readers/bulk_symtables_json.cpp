// The reading side of a symbol-table document: strict JSON (Boost.JSON's
// defaults: no comments, no trailing commas, valid UTF-8, at most 32 levels),
// then every element and entry checked in document order. Nothing reaches
// the cluster from here.

#include "client/readers/bulk_symtables.hpp"

#include "errors/api_exception.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "util/json/text.hpp"
#include "util/utf8.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <limits>
#include <string_view>
#include <utility>

namespace yvo::client::detail {

namespace {

constexpr std::string_view name_label = "symtable name";

// The checks every name the flat interface takes goes through.
void check_name_as_the_flat_interface_does(const std::string & name)
{
    if (name.empty())
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got empty {}", name_label);
    if (name.size() > max_document_text)
        throw api_exception(yvo_e_alias_too_long, log::level::error, "Got too big {} (max {} characters)",
                            name_label, max_document_text);
    if (!util::is_valid_utf8(name))
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got invalid UTF-8 string (size {})",
                            name.size());
    if (name.starts_with(".."))
        throw api_exception(yvo_e_reserved_alias, log::level::error, "Got {} with reserved alias name",
                            name_label);
}

const boost::json::value * member(const boost::json::object & object, std::string_view key)
{
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &found->value();
}

std::string text_of(const boost::json::value & value)
{
    return std::string{value.get_string()};
}

yvo_error_t parse_entries(const std::string & name, const boost::json::array & entries,
                          symtable_groups & groups)
{
    for (const auto & element : entries) {
        const auto * entry = element.if_object();
        if (entry == nullptr) return yvo_e_invalid_argument;
        const auto * code = member(*entry, "code");
        const auto * symbol = member(*entry, "symbol");
        if (code == nullptr || symbol == nullptr || !symbol->is_string()) return yvo_e_invalid_argument;
        // An integer token only: 1.0 and 1e0 are doubles.
        std::int64_t value = 0;
        if (code->is_int64())
            value = code->get_int64();
        else if (code->is_uint64())
            value = std::numeric_limits<std::int64_t>::max(); // above every valid code
        else
            return yvo_e_invalid_argument;
        auto text = text_of(*symbol);
        if (const auto error = validate_symbol_value(text)) return error;
        if (add_symtable_entry(groups, name, value, std::move(text)) != yvo_e_ok)
            return yvo_e_invalid_argument;
    }
    return yvo_e_ok;
}

} // namespace

yvo_error_t validate_json_string_has_no_nulls(const std::string & text)
{
    return text.find('\0') == std::string::npos ? yvo_e_ok : yvo_e_invalid_argument;
}

yvo_error_t validate_symbol_value(const std::string & symbol)
{
    if (const auto error = validate_json_string_has_no_nulls(symbol)) return error;
    return symbol.size() > max_document_text ? yvo_e_alias_too_long : yvo_e_ok;
}

yvo_error_t add_symtable_entry(symtable_groups & groups, std::string name, std::int64_t code,
                               std::string symbol)
{
    if (code < 0 || code > max_document_code) return yvo_e_invalid_argument;
    auto & group = groups[std::move(name)];
    const auto by_symbol = group.by_symbol.find(symbol);
    const auto by_code = group.by_code.find(code);
    const bool symbol_known = by_symbol != group.by_symbol.end();
    const bool code_known = by_code != group.by_code.end();
    if (symbol_known && code_known && by_symbol->second == code && by_code->second == symbol) return yvo_e_ok;
    if (symbol_known || code_known) return yvo_e_invalid_argument;
    group.by_code.emplace(code, symbol);
    group.by_symbol.emplace(std::move(symbol), code);
    group.max_code = std::max(group.max_code, code);
    return yvo_e_ok;
}

yvo_error_t parse_bulk_symtables_json(std::span<const char> json, symtable_groups & groups)
{
    boost::json::value document;
    if (yvo::json::parse(std::string_view{json.data(), json.size()}, document).first)
        return yvo_e_invalid_argument;
    const auto * tables = document.if_array();
    if (tables == nullptr) return yvo_e_invalid_argument;
    for (const auto & element : *tables) {
        const auto * table = element.if_object();
        if (table == nullptr) return yvo_e_invalid_argument;
        const auto * name = member(*table, "symtable");
        const auto * entries = member(*table, "entries");
        if (name == nullptr || entries == nullptr || !name->is_string() || !entries->is_array())
            return yvo_e_invalid_argument;
        const auto text = text_of(*name);
        if (const auto error = validate_json_string_has_no_nulls(text)) return error;
        check_name_as_the_flat_interface_does(text);
        // A new table's name may not let its entries meet another table's.
        if (!symbol_table_names::valid_new_table_name(text)) return yvo_e_invalid_argument;
        if (const auto error = parse_entries(text, entries->get_array(), groups)) return error;
    }
    return yvo_e_ok;
}

} // namespace yvo::client::detail
