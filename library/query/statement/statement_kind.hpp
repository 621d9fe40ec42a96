#pragma once

#include "query_results/finalize/evaluation_type.hpp"

#include <cstdint>

namespace yvo::query {

// The code a statement's preparation records first, and its execution again
// in the intermediate results: a numbering of its own, not the index of the
// statement's alternative. ORDERBOOK and SLIPPAGE have none (they have
// nothing to prepare); none marks a record no statement has reached yet.
enum class statement_kind : std::uint32_t
{
    select = 1,
    insert = 2,
    create_table = 3,
    drop_table = 4,
    find = 5,
    alter_table = 6,
    grant = 7,
    revoke = 8,
    delete_rows = 9,
    show_grants = 10,
    show_disk_usage = 11,
    show_tables = 12,
    update = 13,
    nuke = 14,
    analyze = 15,
    show_table = 16,
    trim_table = 17,
    reload_user_config = 18,
    put = 19,
    create_aggregated_table = 20,
    attach_tags = 21,
    detach_tags = 22,
    get_tags = 23,
    create_user = 24,
    drop_user = 25,
    alter_user = 26,
    show_users = 27,
    import = 28,
    repair_table = 29,
    copy_select = 30,
    set_user_properties = 31,
    drop_user_properties = 32,
    show_user_properties = 33,
    none = 34,
};

} // namespace yvo::query
