#include "client/push/definition_change.hpp"

#include "client/handle/node_client_base.hpp"
#include "client/tables/tables_info.hpp"
#include "errors/api_exception.hpp"
#include "errors/result_code.hpp"
#include "records/entries/alias.hpp"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace yvo::client {

namespace {

bool same_kind(const kernel::column_info & a, const kernel::column_info & b) noexcept
{
    return a.type == b.type && a.symtable == b.symtable;
}

using named_column = std::pair<std::string_view, const kernel::column_info *>;

// The columns in the order of their numbers.
std::vector<named_column> in_number_order(const push_table_info & info)
{
    std::vector<named_column> columns;
    columns.reserve(info.columns.size());
    for (const auto & [name, column] : info.columns)
        columns.emplace_back(name, &column);
    std::ranges::sort(columns, {}, [](const named_column & c) { return c.second->index; });
    return columns;
}

// How `now` stands to `sent`. A DROP COLUMN removes columns and numbers
// those after them anew, a RENAME COLUMN names one otherwise where it
// stands, an ADD puts one after all the others: the same table holds the
// columns of `sent` that stay, in their order, each of its type and symbol
// table, under its name or a new one, then the columns added. Where a column
// of `sent` is gone, a column it never had after it may as well be one of a
// table made again (DROP w, ADD z is CREATE TABLE with z in the place of
// w): the tables are then taken as changed otherwise, as they are by a
// column of another kind or out of order.
changed_definitions compare(const push_table_info & sent, const push_table_info & now, std::size_t table)
{
    const auto before = in_number_order(sent);
    const auto gone = [&](std::string_view name) { return !now.columns.contains(name); };
    changed_definitions changed{definition_change::other, table, {}, false};
    bool moved = false;
    bool dropped = false;
    std::size_t next = 0;
    for (const auto & [name, column] : in_number_order(now)) {
        changed.column = std::string{name};
        const auto named = sent.columns.find(name);
        std::size_t at = next;
        if (named != sent.columns.end()) {
            // A column of `sent` found before the last one matched would
            // have moved past another.
            while (at < before.size() && before[at].first != name)
                ++at;
            if (at == before.size()) return changed;
            if (!same_kind(named->second, *column)) {
                changed.other_type = true;
                return changed;
            }
        } else {
            while (at < before.size() && !(gone(before[at].first) && same_kind(*before[at].second, *column)))
                ++at;
            if (at == before.size()) {
                // Added: after every column of `sent`, none of them gone.
                if (dropped || next != before.size()) return changed;
                continue;
            }
        }
        dropped = dropped || at != next;
        moved = moved || at != next || before[at].first != name;
        next = at + 1;
    }
    dropped = dropped || next != before.size();
    return {moved || dropped ? definition_change::numbered_anew : definition_change::none, 0, {}, false};
}

} // namespace

changed_definitions definitions_changed_since(node_client_base & handle,
                                              std::span<const yvo_exp_batch_push_table_t> tables,
                                              std::span<const std::optional<push_table_info>> sent)
{
    changed_definitions found;
    for (std::size_t i = 0; i < tables.size() && i < sent.size(); ++i) {
        if (!sent[i]) continue;
        const auto [schema, error] =
            handle.ts_get_table_info(make_alias(tables[i].name), read_from_cache::no);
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
        "'{}' is {} the definition the push was sent with. {}The push is not sent again: its rows are for "
        "the "
        "table as it was defined when the push read it. The next push reads the definition anew.",
        tables[changed.table].name, changed.column,
        changed.other_type ? "of another type than in" : "not one of",
        in_transaction
            ? "Nothing of the push is stored. "
            : "Rows of the push that nodes took before the change stay stored, in the table as it "
              "was defined then (gone with it if it was dropped); the table as it is now took none. ");
}

} // namespace yvo::client
