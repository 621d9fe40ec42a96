// The query language through the flat interface: run, find, validate and
// split statements, and export or copy their result tables. Everything handed
// out is tracked by the handle until yvo_release.

#include "api/alias_list_output.hpp"
#include "api/call_frame.hpp"
#include "api/query_pass.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/statement_reads.hpp"
#include "api/validators.hpp"
#include "client/handle/handle_registry.hpp"
#include "query/finalize/arrow_result.hpp"
#include "query/runner/query_entry.hpp"
#include "query/runner/runner.hpp"
#include "query/statement/row_results.hpp"
#include "util/record_slots.hpp"

#include <yvo/query.h>

#include <fmt/format.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using yvo::api::validate_out_param;
using yvo::api::validate_string;
using yvo::client::node_client_base;

[[noreturn]] void refuse_null(std::string_view name)
{
    throw yvo::api_exception(yvo_e_invalid_argument, yvo::log::level::error, "Got NULL {}", name);
}

// Each text in a buffer of its own, zero-terminated and registered by
// itself; then the array of their views. No text, no array.
void hand_out_texts(node_client_base & client, const std::vector<std::string> & texts, yvo_string_t ** out,
                    size_t * count)
{
    if (texts.empty()) return;
    auto views = std::make_unique<std::vector<yvo_string_t>>();
    views->reserve(texts.size());
    for (const std::string & text : texts) {
        auto buffer = std::make_unique<std::string>(text);
        const char * data = buffer->c_str();
        views->push_back({data, buffer->size()});
        client.objects().track(data, yvo::any_unique_ptr{std::move(buffer)}, "split query string");
    }
    yvo_string_t * array = views->data();
    client.objects().track(array, yvo::any_unique_ptr{std::move(views)}, "split query array");
    *out = array;
    *count = texts.size();
}

// The published result registered under `result`, or null when the handle
// does not track one there (never published, released, or something else):
// the caller's pointer is only read once the handle vouches for it.
const yvo::query::row_results_api * tracked_query_result(node_client_base & client,
                                                         const yvo_query_result_t * result)
{
    const auto found = client.objects().find(result);
    if (found.object == nullptr || found.label == nullptr ||
        std::string_view{found.label} != yvo::query::query_result_label)
        return nullptr;
    return static_cast<const yvo::query::row_results_api *>(found.object);
}

// Whether `address` is, or was, something the library handed out: a result
// table, a copy or an Arrow export in use or released (their records live in
// slots the process keeps), a token of a handle or a reader (live or not), or
// an object a live handle tracks. Nothing at `address` is read.
bool handed_out_by_library(const void * address) noexcept
{
    using yvo::client::handle_registry;
    return yvo::util::record_slots::holds(address) || handle_registry::in_token_range(address) ||
           handle_registry::tracked_by_any(address);
}

// The line after "Got too big query (max N characters)": the limit counts
// bytes, so a statement of multi-byte characters meets it sooner than its
// characters say, and the handle's option moves it. Empty for a statement
// within the limit.
std::string too_long_statement_detail(const char * query, std::size_t max_length)
{
    if (query == nullptr || max_length == SIZE_MAX || ::strnlen(query, max_length + 1) <= max_length)
        return {};
    return fmt::format(
        "the statement is longer than {} bytes, the handle's limit (counted in bytes of UTF-8, "
        "not in characters): yvo_option_set_query_max_length raises it",
        max_length);
}

// yvo_query and yvo_query_validate: one stabilized pass whose failure keeps
// the handed-out table's messages beside the code's text in the last error;
// an empty text, refused before any table exists, says so on that line. A
// read's conflicts are retried a bounded number of times within the
// handle's time-out; a writing statement's within the transaction wait.
template <typename Pass>
yvo_error_t run_statement_call(yvo_handle_t handle, const char * name, const char * query,
                               yvo_query_result_t ** result, bool empty_is_invalid_query, Pass pass)
{
    yvo::api::detail::handed_out_table earlier;
    const bool refused_as_empty = empty_is_invalid_query && query != nullptr && query[0] == '\0';
    std::string too_long;
    const auto body = [&](node_client_base & client) {
        too_long = too_long_statement_detail(query, client.query_max_length());
        return yvo::api::detail::query_pass(client, query, result, empty_is_invalid_query, earlier, pass);
    };
    const auto detail = [&] {
        if (refused_as_empty) return std::string_view{"the query is empty"};
        return too_long.empty() ? earlier.messages() : std::string_view{too_long};
    };
    if (query != nullptr && yvo::api::detail::statement_reads_only(query))
        return yvo::api::with_handle_stabilized_read(handle, name, body, detail);
    return yvo::api::with_handle_stabilized_detailed(handle, name, body, detail);
}

} // namespace

extern "C" {

yvo_error_t yvo_query(yvo_handle_t handle, const char * query, yvo_query_result_t ** result)
{
    return run_statement_call(handle, "yvo_query", query, result, true, &yvo::query::parse_and_run_query);
}

yvo_error_t yvo_query_validate(yvo_handle_t handle, const char * query, yvo_query_result_t ** result)
{
    return run_statement_call(handle, "yvo_query_validate", query, result, false,
                              &yvo::query::parse_and_validate_query);
}

// A failure's reasons follow the code's text in the last error, as for
// yvo_query.
yvo_error_t yvo_query_find(yvo_handle_t handle, const char * query, const char *** aliases,
                           size_t * alias_count)
{
    std::string reasons;
    return yvo::api::with_handle_stabilized_detailed(
        handle, "yvo_query_find",
        [&](node_client_base & client) {
            reasons.clear();
            const std::string_view text = validate_string(query, "FIND query", client.query_max_length());
            validate_out_param(aliases, "aliases", nullptr);
            validate_out_param(alias_count, "alias count", 0);
            auto list = std::make_unique<yvo::client::aliases_list>();
            const yvo_error_t code =
                yvo::query::parse_and_run_query_find(client, yvo::slice{text}, *list, reasons);
            if (code != yvo_e_ok) return code;
            yvo::api::hand_out_aliases(client, std::move(list), aliases, alias_count);
            return yvo_e_ok;
        },
        [&] { return std::string_view{reasons}; });
}

yvo_error_t yvo_query_split(yvo_handle_t handle, const char * query, yvo_string_t ** out, size_t * count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_query_split", [&](node_client_base & client) {
        validate_out_param(out, "out", nullptr);
        validate_out_param(count, "count", 0);
        if (query == nullptr) refuse_null("query");
        if (query[0] == '\0') return yvo_e_invalid_query;
        const std::string_view text = validate_string(query, "query", client.query_max_length());
        std::vector<std::string> texts;
        const yvo_error_t code = yvo::query::parse_and_split_query(client, yvo::slice{text}, texts);
        if (yvo::client::is_failure(code)) return code;
        hand_out_texts(client, texts, out, count);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_query_to_arrow(yvo_handle_t handle, const yvo_query_result_t * result,
                               yvo_query_arrow_result_t ** result_copy)
{
    return yvo::api::with_handle(handle, "yvo_query_to_arrow", [&](node_client_base & client) {
        if (result == nullptr) refuse_null("result");
        const auto out = validate_out_param(result_copy, "result_copy", nullptr);
        // A table of the caller's own is read as it stands. Anything the
        // library handed out is read only as a result table this handle
        // holds: one that any handle released (at any age), another
        // handle's, or another kind of object is refused unread.
        const auto * tracked = tracked_query_result(client, result);
        if (tracked == nullptr && handed_out_by_library(result)) return yvo_e_invalid_argument;
        // A table of the library's carries its columns' kinds, which type
        // a column without a value; one of the caller's own does not.
        auto exported = tracked == nullptr
                            ? yvo::query::query_to_arrow_result(*result)
                            : yvo::query::query_to_arrow_result(*result, tracked->results.column_kinds);
        yvo_query_arrow_result_t * view = &exported->view();
        client.objects().track(view, yvo::any_unique_ptr{std::move(exported)}, "query arrow result");
        out.set(view);
        return yvo_e_ok;
    });
}

yvo_error_t yvo_query_copy_results(yvo_handle_t handle, const yvo_query_result_t * result,
                                   yvo_query_result_t ** result_copy)
{
    return yvo::api::with_handle(handle, "yvo_query_copy_results", [&](node_client_base & client) {
        if (result == nullptr) refuse_null("result");
        const auto out = validate_out_param(result_copy, "result_copy", nullptr);
        const auto * source = tracked_query_result(client, result);
        if (source == nullptr) return yvo_e_invalid_argument;
        out.set(yvo::query::publish_result(client, yvo::query::make_api_result(source->results.clone())));
        return yvo_e_ok;
    });
}

} // extern "C"
