#pragma once

#include <yvo/yvo.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace yvo::api::test_support {

// A handle opened for one test and closed after it.
class open_handle
{
  public:
    open_handle() { EXPECT_EQ(yvo_open(&handle_, yvo_p_tcp), yvo_e_ok); }
    ~open_handle() { yvo_close(handle_); }
    open_handle(const open_handle &) = delete;
    open_handle & operator=(const open_handle &) = delete;

    yvo_handle_t get() const noexcept { return handle_; }
    operator yvo_handle_t() const noexcept { return handle_; }

  private:
    yvo_handle_t handle_ = nullptr;
};

// A table of the caller's own, laid out as a result table: one column "x"
// holding one int64 cell, 42.
struct caller_table
{
    yvo_string_t names[1] = {{"x", 1}};
    yvo_point_result_t cells[1]{};
    yvo_point_result_t * rows[1] = {cells};
    yvo_query_result_t table{names, 1, rows, 1, 0, {"", 0}};

    caller_table()
    {
        cells[0].type = yvo_query_result_int64;
        cells[0].payload[0] = 42;
    }
    caller_table(const caller_table &) = delete;
    caller_table & operator=(const caller_table &) = delete;
};

// The handle's last error as yvo_get_last_error hands it out.
inline std::pair<yvo_error_t, std::string> last_error(yvo_handle_t handle)
{
    yvo_error_t code = 0xFFFFFFFFu;
    const yvo_string_t * message = nullptr;
    EXPECT_EQ(yvo_get_last_error(handle, &code, &message), yvo_e_ok);
    std::string text = message ? std::string{message->data, message->length} : std::string{"<null>"};
    yvo_release(handle, message);
    return {code, text};
}

// Reads what is left in a bulk reader, block by block, dropping the blocks,
// and releases it: yvo_e_ok once every block was read, else the failure.
inline yvo_error_t read_to_the_end(yvo_handle_t handle, yvo_bulk_reader_t reader)
{
    yvo_error_t code = yvo_e_ok;
    while (code == yvo_e_ok) {
        yvo_exp_batch_push_table_data_t * data = nullptr;
        code = yvo_bulk_reader_get_data(reader, &data, 0);
        yvo_release(handle, data);
    }
    yvo_release(handle, reader);
    return code == yvo_e_iterator_end ? yvo_e_ok : code;
}

} // namespace yvo::api::test_support
