#include "node/answers/symbol_switches.hpp"

#include "records/entries/symbol_table_names.hpp"

namespace yvo::test_node {

namespace {

bool under(const std::string & alias, std::string_view root) noexcept
{
    return std::string_view{alias}.starts_with(root);
}

const std::string code_root =
    std::string{symbol_table_names::root} + std::string{symbol_table_names::code_part};

} // namespace

std::optional<yvo_error_t> preempted_symbol_creation(answer_context & context, entry_store::contents & store,
                                                     const std::string & alias)
{
    auto & preempted = context.faults.preempted_symbols;
    const auto found = preempted.find(alias);
    if (found == preempted.end()) return std::nullopt;
    if (found->second) {
        auto & entry = store.entries[alias];
        entry.type = 1;
        entry.integer = *found->second;
    }
    preempted.erase(found);
    return yvo_e_alias_already_exists;
}

yvo_error_t symbol_read_failure(const answer_context & context, const std::string & alias)
{
    return under(alias, code_root) ? context.faults.unreadable_codes : yvo_e_ok;
}

std::int64_t symbol_integer_read(const answer_context & context, const std::string & alias,
                                 std::int64_t stored)
{
    const auto & index = context.faults.symbol_index;
    return index && under(alias, symbol_table_names::index_root) ? *index : stored;
}

} // namespace yvo::test_node
