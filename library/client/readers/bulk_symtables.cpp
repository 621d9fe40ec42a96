#include "client/readers/bulk_symtables.hpp"

#include "client/entries/integers.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/symbol_table_cache.hpp"
#include "client/readers/symbol_table_remote.hpp"
#include "client/requests/outcome.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "log/emit.hpp"
#include "records/entries/symbol_table_names.hpp"
#include "util/json/text.hpp"
#include "util/printable_ascii.hpp"
#include "util/utf8.hpp"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

#include <fmt/format.h>

#include <algorithm>
#include <string_view>

namespace yvo::client {

namespace detail {

namespace {

std::string_view text_of(const boost::asio::const_buffer & field) noexcept
{
    return name_text(slice{field.data(), field.size()});
}

void collect_from(const kernel::column_mapping & column, std::vector<std::string> & names)
{
    if (column.type != kernel::column_type::symbol) return;
    const auto name = text_of(column.symtable);
    if (name.empty() || std::find(names.begin(), names.end(), name) != names.end()) return;
    names.emplace_back(name);
}

} // namespace

std::vector<std::string> collect_symbol_tables(const kernel::ts_root & schema)
{
    std::vector<std::string> names;
    if (schema.aggregated) {
        for (const auto & column : schema.aggregated->columns)
            collect_from(column.column, names);
    } else {
        for (const auto & column : schema.columns)
            collect_from(column, names);
    }
    return names;
}

yvo_error_t symtable_exists(node_client_base & handle, const std::string & name, bool & exists)
{
    const auto index = symbol_table_names::index_alias(name);
    std::int64_t count = 0;
    const auto read = int64_get(handle, {index.id, index.name.c_str()}, count);
    if (read == yvo_e_alias_not_found) {
        exists = false;
        return yvo_e_ok;
    }
    if (is_failure(read)) return read;
    exists = true;
    return yvo_e_ok;
}

} // namespace detail

namespace {

// One table's element of the document; a symbol that is not UTF-8 would
// make the document unreadable, so it fails the export.
yvo_error_t describe_symbol_table(node_client_base & handle, const std::string & name,
                                  boost::json::array & document)
{
    sym::symbol_table_cache cache{handle, name};
    if (const auto code = cache.resolve_all_symbols(); is_failure(code)) return code;
    boost::json::array entries;
    {
        const auto view = cache.mappings();
        entries.reserve(view->code_to_symbol.size());
        for (const auto & [code, symbol] : view->code_to_symbol) {
            std::string_view text = symbol;
            if (text.ends_with('\0')) text.remove_suffix(1);
            if (!util::is_valid_utf8(text)) {
                log::emit(log::level::error, "symbol table {} holds a symbol that is not valid UTF-8: '{}'",
                          printable_ascii_string{name}, printable_ascii_string{text});
                return yvo_e_invalid_argument;
            }
            boost::json::object entry;
            entry.reserve(2);
            entry.emplace("code", code);
            entry.emplace("symbol", text);
            entries.emplace_back(std::move(entry));
        }
    }
    boost::json::object table;
    table.reserve(2);
    table.emplace("symtable", name);
    table.emplace("entries", std::move(entries));
    document.emplace_back(std::move(table));
    return yvo_e_ok;
}

// "'a', 'b'".
std::string quoted_names(const std::vector<std::string> & names)
{
    std::string out;
    for (const auto & name : names)
        out += fmt::format("{}'{}'", out.empty() ? "" : ", ", printable_ascii_string{name});
    return out;
}

// The answer of an import whose write of `table` failed with `code`: a plain
// failure only while nothing of the import stands; otherwise what stands
// and what may, and the fix.
outcome import_failure(const std::vector<std::string> & written, const std::string & table, yvo_error_t code,
                       const std::string & note)
{
    if (written.empty() && note.empty()) return outcome_of(code);
    std::string known = "Importing symbol tables: ";
    if (!written.empty())
        known += fmt::format("{} {} {} written; ", written.size() == 1 ? "table" : "tables",
                             quoted_names(written), written.size() == 1 ? "was" : "were");
    if (note.empty())
        known += fmt::format("writing table '{}' failed ({}) and nothing of it stands.",
                             printable_ascii_string{table}, error_string(code));
    else
        known += fmt::format("writing table '{}': {}", printable_ascii_string{table}, note);
    known += " Export the symbol tables and compare before running the import again.";
    log::emit(log::level::error, "{}", known);
    return note.empty() ? outcome::in_part(std::move(known)) : outcome::may_have(std::move(known), code);
}

} // namespace

yvo_error_t ts_bulk_symtables_export(node_client_base & handle, const yvo::alias<> & table,
                                     const char ** json, std::size_t * json_length)
{
    auto [schema, error] = handle.ts_get_table_info(table, read_from_cache::no);
    if (is_failure(error)) return error;
    auto names = detail::collect_symbol_tables(schema.root());
    std::sort(names.begin(), names.end());
    boost::json::array document;
    document.reserve(names.size());
    for (const auto & name : names)
        if (const auto code = describe_symbol_table(handle, name, document); is_failure(code)) return code;
    handle.move_to_buffer(yvo::json::generate(boost::json::value(std::move(document))), json, json_length);
    return yvo_e_ok;
}

yvo_error_t ts_bulk_symtables_import(node_client_base & handle, bool skip_existing,
                                     std::span<const char> json)
{
    detail::symtable_groups groups;
    if (const auto code = detail::parse_bulk_symtables_json(json, groups)) return code;

    std::vector<const decltype(groups)::value_type *> listed;
    listed.reserve(groups.size());
    for (const auto & group : groups) {
        if (group.second.by_symbol.empty()) continue;
        bool exists = false;
        if (const auto code = detail::symtable_exists(handle, group.first, exists)) return code;
        if (exists && !skip_existing) return yvo_e_alias_already_exists;
        if (!exists) listed.push_back(&group);
    }
    const sym::remote remote{handle};
    std::vector<std::string> written;
    for (const auto * group : listed) {
        sym::symbol_code_map inserted;
        std::string note;
        const auto code =
            remote.insert_syms(group->first, group->second.by_symbol, group->second.max_code, inserted, note);
        if (is_failure(code)) return code_of(import_failure(written, group->first, code, note));
        written.push_back(group->first);
    }
    return yvo_e_ok;
}

} // namespace yvo::client
