#include "client/tables/definition_change.hpp"

#include "client/handle/node_client_base.hpp"
#include "errors/error_string.hpp"
#include "errors/result_code.hpp"
#include "errors/unapplied_failures.hpp"
#include "log/emit.hpp"
#include "network/endpoint.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace yvo::client {

std::optional<owned_schema> read_definition(node_client_base & handle, const yvo::alias<> & table)
{
    (void)handle.ts_remove_table_from_cache(table);
    auto [schema, code] = handle.ts_get_table_info(table, read_from_cache::no);
    (void)handle.ts_remove_table_from_cache(table);
    if (code != yvo_e_ok) return std::nullopt;
    return std::move(schema);
}

std::string_view definition_name(const void * data, std::size_t size) noexcept
{
    std::string_view name{static_cast<const char *>(data), size};
    if (!name.empty() && name.back() == '\0') name.remove_suffix(1);
    return name;
}

std::optional<listed_columns> read_listed_columns(node_client_base & handle, const yvo::alias<> & table)
{
    const auto schema = read_definition(handle, table);
    if (!schema) return std::nullopt;
    listed_columns listed;
    for (const auto & column : (*schema)->columns)
        listed.emplace_back(definition_name(column.name.data(), column.name.size()), column.type);
    return listed;
}

bool lists_added_columns(const listed_columns & listed, std::span<const kernel::column_description> added)
{
    return std::ranges::all_of(added, [&](const kernel::column_description & column) {
        const std::pair<std::string, kernel::column_type> wanted{
            definition_name(column.name.data(), column.name.size()), column.type};
        return std::ranges::find(listed, wanted) != listed.end();
    });
}

outcome judge_definition_resend(node_client_base & handle, const yvo::alias<> & entry,
                                const change_words & change, yvo_error_t first, yvo_error_t second,
                                bool asked)
{
    std::string lost = lost_answer_text(handle, entry.id, change, first);
    if (second == yvo_e_ok) {
        log::emit(log::level::info, "{}; sent again, it was carried out", lost);
        return outcome::done();
    }
    if (asked) {
        log::emit(log::level::info, "{}; sent again, it found the definition it asked for", lost);
        outcome judged = outcome::done();
        judged.state = asked_state::found;
        judged.known = std::move(lost);
        return judged;
    }
    if (answer_unknown(second) || request_never_applied(second))
        return outcome::may_have(lost_answer_note(handle, entry.id, change, first));
    return outcome::may_have(
        fmt::format("{}; sent again, it was refused ({}), and what the table holds now cannot be told apart "
                    "from another client's change; {}.",
                    lost, error_string(second), change.may_have),
        yvo_e_partial_failure, asked_state::other);
}

} // namespace yvo::client
