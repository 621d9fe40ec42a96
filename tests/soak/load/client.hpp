#pragma once

// One thread's handle, and each call timed into the run's call times. A
// failed call's code and last error go to standard error, the first few of
// each kind.

#include "call_times.hpp"

#include <yvo/yvo.h>

#include <chrono>
#include <string>

namespace soak_load {

class client
{
  public:
    // Opens and connects a handle; throws std::runtime_error when it cannot.
    client(const std::string & uri, call_times & times);
    ~client();
    client(const client &) = delete;
    client & operator=(const client &) = delete;

    yvo_handle_t handle() const { return handle_; }

    // Runs a statement; *kept receives its result (release it) or the result is released.
    yvo_error_t query(call_kind kind, const std::string & text, yvo_query_result_t ** kept = nullptr);
    yvo_error_t push(call_kind kind, const yvo_exp_batch_push_table_t & table);
    // Reads every row of `table` over `range` with the bulk reader.
    yvo_error_t bulk_read(call_kind kind, const char * table, const yvo_ts_range_t & range,
                          std::size_t & rows);

    // Times a call of the library that returns a code.
    template <typename Call> yvo_error_t timed(call_kind kind, const std::string & what, Call call);

  private:
    void report(call_kind kind, yvo_error_t error, const std::string & what);

    yvo_handle_t handle_ = nullptr;
    call_times & times_;
};

template <typename Call> yvo_error_t client::timed(call_kind kind, const std::string & what, Call call)
{
    const auto start = std::chrono::steady_clock::now();
    const yvo_error_t error = call();
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    times_.add(kind, ms, error != yvo_e_ok);
    if (error != yvo_e_ok) report(kind, error, what);
    return error;
}

} // namespace soak_load
