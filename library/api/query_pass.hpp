#pragma once

// One pass of yvo_query and yvo_query_validate, which the retry layer may
// run several times in one call.

#include "api/validators.hpp"
#include "client/handle/node_client_base.hpp"
#include "util/slice.hpp"

#include <yvo/query.h>

#include <string_view>

namespace yvo::api::detail {

// The table an earlier pass of the same call handed out. A retried pass
// releases it before it runs again: the caller only ever receives the table
// of the last pass.
class handed_out_table
{
  public:
    void release_earlier(client::node_client_base & handle)
    {
        if (table_ == nullptr) return;
        handle.objects().release(table_);
        table_ = nullptr;
    }
    void keep(const yvo_query_result_t * table) noexcept { table_ = table; }
    // The messages of the table the last pass handed out: a failed query's
    // reason, which the last error repeats.
    std::string_view messages() const noexcept
    {
        if (table_ == nullptr || table_->error_message.data == nullptr) return {};
        return {table_->error_message.data, table_->error_message.length};
    }

  private:
    const yvo_query_result_t * table_ = nullptr;
};

// Resets the output, checks the text ("query"), then runs `entry` (a query
// door: handle, text, output). With `empty_is_invalid_query`, an empty text
// gives yvo_e_invalid_query at once, no exception raised and nothing called.
template <typename Entry>
yvo_error_t query_pass(client::node_client_base & handle, const char * query, yvo_query_result_t ** result,
                       bool empty_is_invalid_query, handed_out_table & earlier, Entry && entry)
{
    earlier.release_earlier(handle);
    const auto out = validate_out_param(result, "result", nullptr);
    if (query == nullptr)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Got NULL {}", "query");
    if (empty_is_invalid_query && query[0] == '\0') return yvo_e_invalid_query;
    const std::string_view text = validate_string(query, "query", handle.query_max_length());
    const yvo_error_t code = entry(handle, slice{text}, out.get());
    earlier.keep(*out.get());
    return code;
}

} // namespace yvo::api::detail
