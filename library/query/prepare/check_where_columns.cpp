#include "query/prepare/check_where_columns.hpp"

#include "query/prepare/qualify_where_conditions.hpp"

#include "errors/result_code.hpp"

namespace yvo::query {

yvo_error_t check_where_columns::execute() const
{
    if (prepared_.where_evaluation != evaluation_type::evaluate) return yvo_e_ok;
    const yvo_error_t code =
        process_where(prepared_.errors, "WHERE", prepared_, prepared_.where, check_cross_comparison::on);
    if (client::is_failure(code)) return code;
    const yvo_error_t lowered = lower_clause_epoch_casts(prepared_.errors, "WHERE", prepared_.where);
    if (client::is_failure(lowered)) return lowered;
    update_dependencies(prepared_.where);
    return yvo_e_ok;
}

} // namespace yvo::query
