#include "node/answers/families.hpp"

#include "node/answers/answer_table.hpp"

namespace yvo::test_node {

const answer_table & all_answers()
{
    // Families claim disjoint messages, so their order does not matter; a
    // message claimed twice throws here, at the first request.
    static const answer_table table = [] {
        answer_table built;
        add_ring_answers(built);
        add_table_answers(built);
        add_aggregation_answers(built);
        add_select_answers(built);
        add_push_answers(built);
        add_reader_answers(built);
        add_entry_answers(built);
        add_search_answers(built);
        add_direct_answers(built);
        add_backup_answers(built);
        add_raw_table_answers(built);
        add_tag_answers(built);
        add_acl_answers(built);
        add_admin_answers(built);
        add_maintenance_answers(built);
        return built;
    }();
    return table;
}

} // namespace yvo::test_node
