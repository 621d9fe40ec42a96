#include "api/call_frame.hpp"
#include "api/handed_objects.hpp"
#include "api/stabilized_wrapper.hpp"
#include "api/validators.hpp"
#include "client/readers/raw_table.hpp"
#include "errors/api_exception.hpp"

#include <yvo/raw_table.h>

#include <span>

namespace {

using yvo::api_exception;
using yvo::client::node_client_base;
using yvo::log::level;

constexpr std::uint32_t live_word = yvo::client::raw_table_iterator::live_word;

yvo::alias<const char *> checked_table(const char * table)
{
    const auto checked = yvo::api::validate_unreserved_alias(table);
    return {checked.id, checked.alias};
}

// Sets *pointer to null, or throws for a null output.
template <typename T> void clear_output(T ** pointer, const char * name)
{
    if (pointer == nullptr)
        throw api_exception(yvo_e_invalid_argument, level::error, "Got NULL {} output parameter", name);
    *pointer = nullptr;
}

yvo::persistence::raw_table_options options_of(const yvo_raw_table_options_t * options) noexcept
{
    return {options != nullptr && options->flag != 0};
}

bool live_handle(const node_client_base * handle) noexcept
{
    return node_client_base::valid(handle);
}

} // namespace

extern "C" {

yvo_error_t yvo_raw_table_data_iteration_begin(yvo_handle_t handle, const char * table,
                                               const yvo_raw_table_options_t * options,
                                               yvo_raw_table_iterator_t * it)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_raw_table_data_iteration_begin", [&](node_client_base & c) {
            const auto alias = checked_table(table);
            clear_output(it, "it");
            const std::uint64_t parameter = options == nullptr ? 0 : options->count;
            const yvo_error_t begun =
                yvo::client::ts_raw_table_data_iteration_begin(c, alias, options_of(options), parameter, it);
            if (*it != nullptr)
                *it = static_cast<yvo_raw_table_iterator_t>(
                    const_cast<void *>(yvo::api::hand_out_token(handle, c, *it)));
            return begun;
        });
}

yvo_error_t yvo_raw_table_data_iteration_next(yvo_raw_table_iterator_t token,
                                              yvo_raw_table_serialized_chunk_t ** batches,
                                              uint64_t * batch_count)
{
    constexpr std::string_view function = "yvo_raw_table_data_iteration_next";
    const auto found = yvo::api::find_handed_out(token, "raw table iterator");
    if (found.code != yvo_e_ok) {
        if (found.owner != nullptr)
            yvo::api::report_refusal(function, *found.owner, found.code, found.refusal);
        return found.code;
    }
    auto * it = static_cast<yvo_raw_table_iterator_internal *>(found.object);
    if (it->validity != live_word) return yvo_e_invalid_argument;
    if (!live_handle(it->handle)) return yvo_e_invalid_handle;
    return yvo::api::api_wrapper(function, *it->handle, [&] {
        clear_output(batches, "batches");
        const auto count = yvo::api::validate_out_param(batch_count, "batch count", 0);
        if (it->validity != live_word)
            throw api_exception(yvo_e_invalid_argument, level::panic, "Got corrupted raw table iterator");
        if (it->handle == nullptr)
            throw api_exception(yvo_e_invalid_handle, level::panic,
                                "Got raw table iterator with NULL handle");
        if (!live_handle(it->handle))
            throw api_exception(yvo_e_invalid_handle, level::panic, "Got corrupted handle");
        return it->next(batches, count.get());
    });
}

yvo_error_t yvo_raw_table_data_iteration_close_all(yvo_handle_t handle)
{
    return yvo::api::with_handle_stabilized(
        handle, "yvo_raw_table_data_iteration_close_all",
        [](node_client_base & c) { return yvo::client::ts_raw_table_data_iteration_close_all(c); });
}

yvo_error_t yvo_raw_table_get_all_keys(yvo_handle_t handle, const char * table, int32_t flag,
                                       yvo_raw_table_key_t ** keys, uint64_t * key_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_raw_table_get_all_keys", [&](node_client_base & c) {
        const auto alias = checked_table(table);
        clear_output(keys, "keys");
        const auto count = yvo::api::validate_out_param(key_count, "key count", 0);
        return yvo::client::ts_get_raw_table_keys(c, alias, flag != 0, keys, count.get());
    });
}

yvo_error_t yvo_put_raw_table_data(yvo_handle_t handle, const char * table,
                                   const yvo_raw_table_options_t * options,
                                   const yvo_raw_table_serialized_chunk_t * batches, uint64_t batch_count)
{
    return yvo::api::with_handle_stabilized(handle, "yvo_put_raw_table_data", [&](node_client_base & c) {
        const auto alias = checked_table(table);
        if (batches == nullptr || batch_count == 0)
            throw api_exception(yvo_e_invalid_argument, level::error, "Got zero {}", "batches");
        return yvo::client::ts_put_raw_table_data(c, alias, options_of(options),
                                                  std::span{batches, static_cast<std::size_t>(batch_count)});
    });
}

} // extern "C"
