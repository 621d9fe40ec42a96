#include "client/push/definition_change.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/tables_info.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <string>

namespace yvo::client {

namespace {

bool same_kind(const kernel::column_info & a, const kernel::column_info & b) noexcept
{
    return a.type == b.type && a.symtable == b.symtable;
}

// How `now` stands to `sent`. A DROP COLUMN removes columns and numbers
// those after them anew: the columns now are then columns of `sent`, each of
// its type and symbol table. A column now that `sent` lacks was added, or
// made with the table again.
changed_definitions compare(const push_table_info & sent, const push_table_info & now, std::size_t table)
{
    bool moved = sent.columns.size() != now.columns.size();
    for (const auto & [name, column] : now.columns) {
        const auto before = sent.columns.find(name);
        if (before == sent.columns.end()) return {definition_change::other, table, name, false};
        if (!same_kind(before->second, column)) return {definition_change::other, table, name, true};
        moved = moved || before->second.index != column.index;
    }
    return {moved ? definition_change::numbered_anew : definition_change::none, 0, {}, false};
}

} // namespace

changed_definitions definitions_changed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> sent)
{
    changed_definitions found;
    for (std::size_t i = 0; i < tables.size() && i < sent.size(); ++i) {
        if (!sent[i]) continue;
        const auto [schema, error] = handle.ts_get_table_info(make_alias(tables[i].name), read_from_cache::no);
        if (is_failure(error)) continue;
        const auto changed = compare(*sent[i], make_table_info(schema.root()), i);
        if (changed.change == definition_change::other) return changed;
        if (changed.change == definition_change::numbered_anew) found.change = changed.change;
    }
    return found;
}

void refuse_changed_definition(std::span<const yvo_exp_batch_push_table_t> tables,
                               const changed_definitions & changed, bool in_transaction)
{
    throw api_exception(
        yvo_e_column_not_found, log::level::error,
        "Table '{}' was changed while the push was sent (dropped and made again, or altered): its column "
        "'{}' is {} the definition the push was sent with. {}The push is not sent again: its rows are for the "
        "table as it was defined when the push read it. The next push reads the definition anew.",
        tables[changed.table].name, changed.column,
        changed.other_type ? "of another type than in" : "not one of",
        in_transaction ? "Nothing of the push is stored. "
                       : "Rows of the push that nodes took before the change stay stored, in the table as it "
                         "was defined then (gone with it if it was dropped); the table as it is now took none. ");
}

} // namespace yvo::client
