#include "client/push/ts_batch_push.hpp"

#include "client/errors/api_exception.hpp"

#include <cstdint>

namespace yvo::client {

namespace {

constexpr std::uint32_t max_push_mode = 3;
constexpr std::uint64_t max_push_flags = 3;

void check_options(const yvo_exp_batch_options_t & options)
{
    const auto mode = static_cast<std::uint32_t>(options.mode);
    if (mode > max_push_mode)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Unknown batch push mode ({})", mode);
    if (options.push_flags > max_push_flags)
        throw api_exception(yvo_e_invalid_argument, log::level::error, "Unknown batch push flags ({})",
                            options.push_flags);
}

void check_push_kind(const yvo_exp_batch_options_t & options)
{
    if (options.mode == yvo_exp_batch_push_transactional &&
        (options.push_flags & yvo_exp_batch_push_flag_asynchronous_client_push) != 0)
        throw api_exception(yvo_e_invalid_argument, log::level::error,
                            "Asynchronous client push is not supported for transactional batch push");
}

// What every push does before its tables: an empty batch sends nothing.
template <typename Table>
yvo_error_t push_tables(const yvo_exp_batch_options_t & options, std::span<const Table> tables)
{
    check_options(options);
    if (tables.empty()) return yvo_e_ok;
    check_push_kind(options);
    // Verifying, sorting and sending the tables need the schema lookups and
    // the push messages, which are not part of the library yet.
    throw api_exception(yvo_e_not_implemented, log::level::error,
                        "Batch push of {} tables is not available: the push sender is not built",
                        tables.size());
}

} // namespace

yvo_error_t ts_batch_table_push(node_client_base &, const yvo_exp_batch_options_t & options,
                                std::span<const yvo_exp_batch_push_table_t> tables,
                                const yvo_exp_batch_push_table_schema_t **)
{
    return push_tables(options, tables);
}

yvo_error_t ts_batch_arrow_stream_push(node_client_base &, const yvo_exp_batch_options_t & options,
                                       std::span<const yvo_exp_batch_push_arrow_t> tables,
                                       const yvo_exp_batch_push_table_schema_t **)
{
    return push_tables(options, tables);
}

} // namespace yvo::client
