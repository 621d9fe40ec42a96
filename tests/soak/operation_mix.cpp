// How often each operation comes in the stream: mostly writes, as the
// faults matter most where an answer says what was stored. A weight of 0:
// an operation that only the rounds made for it draw (fault_schedule.hpp),
// where it weighs as much as IMPORT.

#include "soak/operations.hpp"

#include <algorithm>

namespace yvo::soak {

namespace {

struct weighted
{
    const char * name;
    unsigned weight;
    operation_result (*run)(soak_context &, std::uint64_t);
};

const std::vector<weighted> & operations()
{
    static const std::vector<weighted> every = {
        {"insert", 14, insert_values},
        {"insert-select", 8, insert_select},
        {"push", 16, batch_push},
        {"import", 5, import_file},
        {"update", 10, update_rows},
        {"delete", 7, delete_rows},
        {"select", 6, select_rows},
        {"bulk-read", 6, bulk_read},
        {"local-read", 3, local_table_read},
        {"random-read", 3, random_read},
        {"copy", 5, copy_to_file},
        {"create-table", 3, create_table},
        {"drop-table", 2, drop_table},
        {"add-column", 3, add_column},
        {"drop-column", 2, drop_column},
        {"create-user", 3, create_user},
        {"drop-user", 2, drop_user},
        {"grant", 2, grant},
        {"revoke", 2, revoke},
        {"create-table-tags", 2, create_table_with_tags},
        {"int-write", 5, integer_write},
        {"blob-write", 4, blob_write},
        {"entry-put", 4, put_entry},
        {"remove", 3, remove_entry},
        {"direct-write", 3, direct_write},
        {"backup", 2, node_backup},
        {"tags", 4, change_tags},
        // An empty list and the fast form, outside one transaction.
        {"tag-lists", 3, set_tag_lists},
        {"set-ttl", 2, set_ttl},
        {"blob-change", 4, blob_change},
        {"tag-single", 2, tag_single},
        {"expiry", 2, expiry_change},
        {"listing", 3, entry_listing},
        {"entry-read", 3, entry_read},
        {"table-read", 3, table_read},
        {"table-call", 2, ts_table_call},
        {"arrow-push", 3, arrow_push},
        {"aggregated-table", 2, aggregated_table},
        {"cluster-read", 2, cluster_read},
        {"maintenance", 2, maintenance},
        {"table-erase", 2, table_erase},
        {"raw-table", 2, raw_table_call},
        {"node-stop", 1, node_stop},
        {"node-interrupt", 1, node_interrupt},
        {"fast-push", 0, fast_push},
        {"ddl-beside-read", 0, ddl_beside_read},
        {"made-again", 0, table_made_again},
    };
    return every;
}

bool listed(const std::vector<std::string> & names, const weighted & o)
{
    return names.empty() || std::ranges::find(names, o.name) != names.end();
}

} // namespace

bool runs_operation(const soak_context & context, const std::string & name)
{
    return std::ranges::any_of(operations(),
                               [&](const weighted & o) { return o.name == name && listed(context.only, o); });
}

operation_result named_operation(soak_context & context, std::uint64_t number, const std::string & name)
{
    for (const auto & o : operations())
        if (o.name == name) return o.run(context, number);
    return nothing_to_do("no operation chosen");
}

operation_result drawn_operation(soak_context & context, std::uint64_t number,
                                 const std::vector<std::string> & among)
{
    const auto & operations = yvo::soak::operations();
    constexpr unsigned rounds_only_weight = 5;
    const bool narrowed = std::ranges::any_of(operations, [&](const weighted & o) {
        return !among.empty() && listed(among, o) && listed(context.only, o);
    });
    const auto chosen = [&](const weighted & o) {
        return listed(context.only, o) && (!narrowed || listed(among, o));
    };
    const auto weight = [&](const weighted & o) {
        if (!chosen(o)) return 0u;
        return o.weight != 0 ? o.weight : narrowed ? rounds_only_weight : 0u;
    };
    unsigned total = 0;
    for (const auto & o : operations)
        total += weight(o);
    if (total == 0) return nothing_to_do("no operation chosen");
    auto roll = static_cast<unsigned>(context.chance.below(total));
    for (const auto & o : operations) {
        if (roll < weight(o)) return o.run(context, number);
        roll -= weight(o);
    }
    return nothing_to_do("no operation chosen");
}

} // namespace yvo::soak
