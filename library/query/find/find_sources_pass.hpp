#pragma once

// What the passes over the FIND sources of a statement's table lists share:
// the lists they walk and the walk itself, the main list before the joined
// one.

#include "client/handle/node_client_base.hpp"
#include "language/parse/table_sources.hpp"
#include "query/statement/prerequest.hpp"

#include <yvo/error.h>

namespace yvo::query {

class find_sources_pass
{
  public:
    find_sources_pass(client::node_client_base & client, const table_source_list & from,
                      const table_source_list & join, prerequest & prepared) noexcept
        : client_{client}, from_{from}, join_{join}, prepared_{prepared}
    {
    }

  protected:
    // `run(list, target)` over the main list into `from_target`, then, unless
    // that returned a code, over the joined list into `join_target`.
    template <typename Target, typename Run>
    yvo_error_t run_both_lists(Target & from_target, Target & join_target, Run && run)
    {
        if (const yvo_error_t code = run(from_, from_target); code != yvo_e_ok) return code;
        return run(join_, join_target);
    }

    client::node_client_base & client_;
    const table_source_list & from_;
    const table_source_list & join_;
    prerequest & prepared_;
};

} // namespace yvo::query
