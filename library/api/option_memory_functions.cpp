#include "api/option_frame.hpp"
#include "client/admin/process_memory.hpp"

#include <yvo/options.h>

#include <cstring>
#include <string>

using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_client_soft_memory_limit(yvo_handle_t handle, size_t limit)
{
    return set_option(handle, "yvo_option_set_client_soft_memory_limit",
                      [&](node_client_base &) { return yvo::client::set_soft_memory_limit(limit); });
}

yvo_error_t yvo_option_client_tidy_memory(yvo_handle_t handle)
{
    return set_option(handle, "yvo_option_client_tidy_memory",
                      [](node_client_base &) { return yvo::client::tidy_memory(); });
}

yvo_error_t yvo_option_client_get_memory_info(yvo_handle_t handle, const char ** content,
                                              size_t * content_length)
{
    return yvo::api::with_handle(handle, "yvo_option_client_get_memory_info", [&](node_client_base & c) {
        const auto content_out = yvo::api::validate_out_param(content, "memory info content", nullptr);
        // Checked as well: a NULL length would leave the caller unable to read the text.
        const auto length_out = yvo::api::validate_out_param(content_length, "memory info content length", 0);
        const std::string report = yvo::client::get_memory_info();
        if (report.empty()) return yvo_e_ok;
        // One byte more than counted: a zero, so that the report also reads
        // as a C string.
        auto * copy = static_cast<char *>(c.alloc_buffer(report.size() + 1));
        std::memcpy(copy, report.data(), report.size());
        copy[report.size()] = '\0';
        content_out.set(copy);
        length_out.set(report.size());
        return yvo_e_ok;
    });
}

} // extern "C"
