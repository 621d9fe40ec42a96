#include "query_results/expressions/execute_expression.hpp"

#include "errors/api_exception.hpp"
#include "log/emit.hpp"

#include <exception>

namespace yvo::query {

expression_outcome execute_expression(const expression_context & context, const expression & e,
                                      bool reduce_tables)
{
    try {
        return extract_native_members_visitor{context, reduce_tables}.visit(e);
    } catch (yvo_error_t code) {
        return code;
    } catch (const api_error_exception & failure) {
        return failure.code();
    } catch (const api_exception & failure) {
        return failure.code();
    } catch (const std::exception & failure) {
        log::emit(log::level::error, "exception caught while executing expression: {}", failure.what());
        return yvo_e_internal_local;
    }
}

} // namespace yvo::query
