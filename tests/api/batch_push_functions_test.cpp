#include "api_test_support.hpp"

#include <string>

namespace YVO_FILE_ID {

using yvo::api::test_support::last_error;
using yvo::api::test_support::open_handle;

TEST(batch_push, entry_points_check_the_handle_and_top_level_pointers)
{
    const yvo_exp_batch_options_t options{yvo_exp_batch_push_fast, yvo_exp_batch_push_flag_none};
    EXPECT_EQ(yvo_exp_batch_push_with_options(nullptr, &options, nullptr, nullptr, 0), yvo_e_invalid_handle);

    open_handle h;
    EXPECT_EQ(yvo_exp_batch_push_with_options(h, nullptr, nullptr, nullptr, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_exp_batch_push_with_options: Got NULL options");
    EXPECT_EQ(yvo_exp_batch_push_with_options(h, &options, nullptr, nullptr, 1), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_exp_batch_push_with_options: Got NULL tables with size > 0");
    EXPECT_EQ(yvo_exp_batch_push_arrow_with_options(h, nullptr, nullptr, nullptr, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second, "at yvo_exp_batch_push_arrow_with_options: Got NULL options");
}

TEST(batch_push, an_empty_batch_checks_mode_and_flags_and_sends_nothing)
{
    open_handle h;
    EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, nullptr, nullptr, 0), yvo_e_ok);
    EXPECT_EQ(yvo_exp_batch_push_arrow(h, yvo_exp_batch_push_async, nullptr, nullptr, 0), yvo_e_ok);

    EXPECT_EQ(yvo_exp_batch_push(h, static_cast<yvo_exp_batch_push_mode_t>(4), nullptr, nullptr, 0),
              yvo_e_invalid_argument);
    // The form with a bare mode is recorded under the name of the form with options.
    EXPECT_EQ(last_error(h).second, "at yvo_exp_batch_push_with_options: Unknown batch push mode (4)");
    const yvo_exp_batch_options_t flags{yvo_exp_batch_push_fast, 4};
    EXPECT_EQ(yvo_exp_batch_push_with_options(h, &flags, nullptr, nullptr, 0), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second,
              "at yvo_exp_batch_push_with_options: Invalid combination of push flags provided (4)");
}

TEST(batch_push, checks_fail_before_anything_is_sent)
{
    open_handle h;
    yvo_exp_batch_push_table_t table{};
    table.name = "t";
    const yvo_exp_batch_options_t async_transactional{yvo_exp_batch_push_transactional,
                                                      yvo_exp_batch_push_flag_asynchronous_client_push};
    EXPECT_EQ(yvo_exp_batch_push_with_options(h, &async_transactional, &table, nullptr, 1),
              yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second,
              "at yvo_exp_batch_push_with_options: Asynchronous client push is not supported "
              "for transactional batch push");

    const yvo_exp_batch_push_table_t twice[] = {table, table};
    EXPECT_EQ(yvo_exp_batch_push(h, yvo_exp_batch_push_fast, twice, nullptr, 2), yvo_e_invalid_argument);
    EXPECT_EQ(last_error(h).second,
              "at yvo_exp_batch_push_with_options: Duplicated table name at tables[1].name (got 't' twice)");
}

} // namespace YVO_FILE_ID
