#include "client.hpp"

#include <array>
#include <atomic>
#include <cstdio>
#include <stdexcept>

namespace soak_load {

namespace {

// Errors printed per call kind; the rest are counted in the tables only.
constexpr int errors_shown = 5;
std::array<std::atomic<int>, call_kind_count> errors_of_kind{};

} // namespace

client::client(const std::string & uri, call_times & times) : times_{times}
{
    if (yvo_open(&handle_, yvo_p_tcp) != yvo_e_ok) throw std::runtime_error{"yvo_open failed"};
    const yvo_error_t error = yvo_connect(handle_, uri.c_str());
    if (error != yvo_e_ok) {
        yvo_close(handle_);
        throw std::runtime_error{"cannot connect to " + uri + ": " + yvo_error(error)};
    }
}

client::~client()
{
    yvo_close(handle_);
}

void client::report(call_kind kind, yvo_error_t error, const std::string & what)
{
    if (errors_of_kind[static_cast<std::size_t>(kind)].fetch_add(1) >= errors_shown) return;
    const yvo_string_t * message = nullptr;
    yvo_get_last_error(handle_, nullptr, &message);
    std::fprintf(stderr, "%s failed: %s: %s (%s)\n", std::string{name_of(kind)}.c_str(),
                 what.substr(0, 200).c_str(), yvo_error(error), message != nullptr ? message->data : "");
    yvo_release(handle_, message);
}

yvo_error_t client::query(call_kind kind, const std::string & text, yvo_query_result_t ** kept)
{
    yvo_query_result_t * result = nullptr;
    const yvo_error_t error = timed(kind, text, [&] { return yvo_query(handle_, text.c_str(), &result); });
    if (kept != nullptr && error == yvo_e_ok)
        *kept = result;
    else
        yvo_release(handle_, result);
    return error;
}

yvo_error_t client::push(call_kind kind, const yvo_exp_batch_push_table_t & table)
{
    const auto mode =
        kind == call_kind::push_fast ? yvo_exp_batch_push_fast : yvo_exp_batch_push_transactional;
    return timed(kind, std::string{"push into "} + table.name,
                 [&] { return yvo_exp_batch_push(handle_, mode, &table, nullptr, 1); });
}

yvo_error_t client::bulk_read(call_kind kind, const char * table, const yvo_ts_range_t & range,
                              std::size_t & rows)
{
    rows = 0;
    return timed(kind, std::string{"bulk read of "} + table, [&] {
        const yvo_bulk_reader_table_t wanted{table, &range, 1};
        yvo_bulk_reader_t reader = nullptr;
        yvo_error_t error = yvo_bulk_reader_fetch(handle_, nullptr, 0, &wanted, 1, &reader);
        while (error == yvo_e_ok) {
            yvo_exp_batch_push_table_data_t * block = nullptr;
            error = yvo_bulk_reader_get_data(reader, &block, 10'000);
            if (error == yvo_e_ok) rows += block->row_count;
            yvo_release(handle_, block);
        }
        yvo_release(handle_, reader);
        return error == yvo_e_iterator_end ? yvo_e_ok : error;
    });
}

} // namespace soak_load
