#include "query/prepare/check_where_columns.hpp"

#include "query/prepare/qualify_where_conditions.hpp"

namespace yvo::query {

yvo_error_t check_where_columns::execute() const
{
    if (prepared_.where_evaluation != evaluation_type::evaluate) return yvo_e_ok;
    return report_unknown_columns(prepared_.errors, "WHERE", prepared_, prepared_.where);
}

} // namespace yvo::query
