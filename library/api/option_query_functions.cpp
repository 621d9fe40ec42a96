#include "api/option_frame.hpp"
#include "api/option_refusal.hpp"
#include "errors/api_exception.hpp"

#include <yvo/options.h>

#include <date/tz.h>

#include <string>

using yvo::api::get_option;
using yvo::api::set_option;
using yvo::client::node_client_base;

namespace {

constexpr std::size_t max_timezone_length = 1024;

} // namespace

extern "C" {

yvo_error_t yvo_option_set_max_cardinality(yvo_handle_t handle, size_t max_cardinality)
{
    return set_option(handle, "yvo_option_set_max_cardinality", [&](node_client_base & c) {
        return yvo::api::say_why_refused(c.set_max_cardinality(max_cardinality), yvo_e_invalid_argument,
                                         "The maximum cardinality must be at least 100 (got {}).",
                                         max_cardinality);
    });
}

yvo_error_t yvo_option_set_query_max_length(yvo_handle_t handle, size_t max_length)
{
    return set_option(handle, "yvo_option_set_query_max_length",
                      [&](node_client_base & c) { c.set_query_max_length(max_length); });
}

yvo_error_t yvo_option_get_query_max_length(yvo_handle_t handle, size_t * max_length)
{
    return get_option(handle, "yvo_option_get_query_max_length", max_length, "max query length",
                      [](node_client_base & c) { return c.query_max_length(); });
}

yvo_error_t yvo_option_enable_user_properties(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_enable_user_properties",
                      [](node_client_base & c) { c.properties().set_enabled(true); });
}

yvo_error_t yvo_option_disable_user_properties(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_disable_user_properties",
                      [](node_client_base & c) { c.properties().set_enabled(false); });
}

yvo_error_t yvo_option_set_table_cache_ttl(yvo_handle_t handle, int ttl_ms)
{
    return set_option(handle, "yvo_option_set_table_cache_ttl", [&](node_client_base & c) {
        if (ttl_ms < 0)
            throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "{} must be positive",
                                     "TTL ms");
        c.table_cache().set_ttl(ttl_ms / 1000);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_option_get_table_cache_ttl(yvo_handle_t handle, int * ttl_ms)
{
    return get_option(handle, "yvo_option_get_table_cache_ttl", ttl_ms, "TTL ms",
                      [](node_client_base & c) { return c.table_cache().ttl() * 1000; });
}

yvo_error_t yvo_option_set_timezone(yvo_handle_t handle, const char * timezone)
{
    return set_option(handle, "yvo_option_set_timezone", [&](node_client_base & c) {
        const std::string_view name = yvo::api::validate_string(timezone, "timezone", max_timezone_length);
        const yvo_error_t code = c.set_timezone(name);
        // Only names of the time-zone database are zones: "Paris" or an
        // offset such as "+02:00" is not.
        if (code == yvo_e_invalid_argument)
            throw yvo::api_exception(code, yvo::log::level::error,
                                     "Unknown time zone '{}': give the name of a zone of the IANA time-zone "
                                     "database, as 'Europe/Paris', 'America/New_York' or 'Etc/UTC'. A fixed "
                                     "offset is a zone 'Etc/GMT-2' (two hours east of UTC, as +02:00: the "
                                     "sign is reversed); the handle keeps its zone.",
                                     name);
        return code;
    });
}

yvo_error_t yvo_option_get_timezone(yvo_handle_t handle, const char ** timezone)
{
    return yvo::api::with_handle(handle, "yvo_option_get_timezone", [&](node_client_base & c) {
        const auto out = yvo::api::validate_out_param(timezone, "timezone", nullptr);
        const auto [code, zone] = c.get_timezone();
        if (code != yvo_e_ok) return code;
        const std::string_view name = zone->name();
        // The copy includes the terminating zero.
        out.set(static_cast<const char *>(
            c.copy_alloc_buffer({reinterpret_cast<const std::byte *>(name.data()), name.size() + 1})));
        return yvo_e_ok;
    });
}

} // extern "C"
