#include "api/call_frame.hpp"

#include "errors/api_exception.hpp"
#include "errors/map_error.hpp"

#include <boost/system/system_error.hpp>

#include <exception>
#include <new>

namespace yvo::api {

std::string refusal_naming(client::node_client_base & handle, yvo_error_t code,
                           std::string_view shown) noexcept
{
    if (code != yvo_e_access_denied) return {};
    try {
        std::string naming = client::refused_rights_of_call(handle);
        if (naming.empty() || shown.find(naming) != std::string_view::npos) return {};
        return naming;
    } catch (...) {
        // Without memory the refusal goes unnamed; the code still says it.
        return {};
    }
}

std::string late_naming(client::node_client_base & handle, yvo_error_t code,
                        const client::late_exchange & late, std::string_view shown) noexcept
{
    // A time-out, or a push that stopped part written at one.
    if (code != yvo_e_timeout && code != yvo_e_partial_failure && code != yvo_e_transaction_partial_failure)
        return {};
    try {
        std::string naming = late.text(static_cast<int>(handle.get_timeout().second));
        if (naming.empty() || shown.find(naming) != std::string_view::npos) return {};
        return naming;
    } catch (...) {
        // Without memory the node goes unnamed; the code still says it.
        return {};
    }
}

} // namespace yvo::api

namespace yvo::api::detail {

yvo_error_t translate_current_exception(report_function report, void * context) noexcept
{
    // The order matters: the most precise kinds first.
    try {
        throw;
    } catch (const yvo_error_t code) {
        report(context, code, client::error_string(code));
        return code;
    } catch (const api_exception & e) {
        report(context, e.code(), e.what());
        return e.code();
    } catch (const api_error_exception & e) {
        report(context, e.code(), e.what());
        return e.code();
    } catch (const std::bad_alloc &) {
        report(context, yvo_e_no_memory_local, client::error_string(yvo_e_no_memory_local));
        return yvo_e_no_memory_local;
    } catch (const boost::system::system_error & e) {
        const yvo_error_t code = client::map_error(e.code(), yvo_e_origin_system_local);
        report(context, code, e.what());
        return code;
    } catch (const std::exception & e) {
        report(context, yvo_e_internal_local, e.what());
        return yvo_e_internal_local;
    } catch (...) {
        report(context, yvo_e_internal_local, "got unknown exception");
        return yvo_e_internal_local;
    }
}

} // namespace yvo::api::detail
