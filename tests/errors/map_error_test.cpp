#include "errors/chord_error.hpp"
#include "errors/client_error.hpp"
#include "errors/crypto_error.hpp"
#include "errors/error_category_repository.hpp"
#include "errors/kernel_error.hpp"
#include "errors/map_error.hpp"
#include "errors/network_error.hpp"
#include "errors/persistence_error.hpp"
#include "errors/protocol_error.hpp"
#include "errors/query_error.hpp"
#include "errors/serialization_error.hpp"
#include "errors/table_error_category.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/generic_category.hpp>
#include <boost/system/system_category.hpp>
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <initializer_list>
#include <string>
#include <system_error>

namespace YVO_FILE_ID {

using boost::system::error_category;
using boost::system::error_code;
using yvo::client::map_error;

constexpr yvo_error_origin_t local = yvo_e_origin_system_local;
constexpr yvo_error_origin_t remote = yvo_e_origin_system_remote;

const error_category & persistence_category = yvo::persistence::error_category();
const error_category & query_category = yvo::query::error_category();

// One row: a value of a category and its mapping with the local and with the
// remote origin (0 for remote: the same as local).
struct row
{
    int value;
    yvo_error_t with_local;
    yvo_error_t with_remote = 0;
};

void expect_rows(const error_category & category, std::initializer_list<row> rows)
{
    for (const auto & [value, with_local, with_remote] : rows) {
        const error_code code{value, category};
        EXPECT_EQ(map_error(code, local), with_local) << category.name() << " " << value;
        EXPECT_EQ(map_error(code, remote), with_remote ? with_remote : with_local)
            << category.name() << " " << value;
    }
}

constexpr yvo_error_t internal_local = yvo_e_internal_local;
constexpr yvo_error_t internal_remote = yvo_e_internal_remote;

TEST(map_error, success_is_ok_whatever_the_origin)
{
    EXPECT_EQ(map_error(error_code{}, local), yvo_e_ok);
    EXPECT_EQ(map_error(error_code{}, remote), yvo_e_ok);
    EXPECT_EQ(map_error(error_code{0, yvo::kernel::error_category()}, remote), yvo_e_ok);
    EXPECT_EQ(map_error(error_code{0, yvo::network::error_category()}, local), yvo_e_ok);
}

TEST(map_error, network_category)
{
    expect_rows(yvo::network::error_category(), {{1, yvo_e_timeout},
                                                 {2, yvo_e_connection_reset},
                                                 {3, yvo_e_connection_reset},
                                                 {4, yvo_e_invalid_reply},
                                                 {5, yvo_e_invalid_reply},
                                                 {6, internal_remote},
                                                 {7, yvo_e_network_inbuf_too_small},
                                                 {8, internal_remote},
                                                 {9, yvo_e_network_error},
                                                 {200, yvo_e_network_error},
                                                 {257, yvo_e_timeout}});
}

TEST(map_error, chord_category)
{
    expect_rows(yvo::chord::error_category(), {{1, yvo_e_unstable_cluster},
                                               {2, yvo_e_unstable_cluster},
                                               {3, yvo_e_unstable_cluster},
                                               {8, yvo_e_unstable_cluster},
                                               {4, yvo_e_invalid_reply},
                                               {5, internal_remote},
                                               {7, internal_remote},
                                               {9, internal_remote},
                                               {10, internal_remote},
                                               {13, internal_remote},
                                               {6, yvo_e_not_implemented},
                                               {11, yvo_e_invalid_argument},
                                               {12, yvo_e_operation_disabled},
                                               {14, internal_local, internal_remote},
                                               {256, internal_local, internal_remote}});
}

TEST(map_error, kernel_category)
{
    expect_rows(yvo::kernel::error_category(), {{1, yvo_e_alias_not_found},
                                                {2, yvo_e_alias_already_exists},
                                                {3, yvo_e_conflict},
                                                {4, yvo_e_not_implemented},
                                                {5, internal_remote},
                                                {6, yvo_e_data_corruption},
                                                {7, internal_remote},
                                                {8, yvo_e_out_of_bounds},
                                                {9, yvo_e_resource_locked},
                                                {10, yvo_e_unmatched_content},
                                                {11, yvo_e_invalid_argument},
                                                {12, yvo_e_incompatible_type},
                                                {13, yvo_e_container_empty},
                                                {14, yvo_e_container_full},
                                                {15, yvo_e_element_not_found},
                                                {16, yvo_e_element_already_exists},
                                                {17, yvo_e_overflow},
                                                {18, yvo_e_underflow},
                                                {19, yvo_e_tag_already_set},
                                                {20, yvo_e_tag_not_set},
                                                {21, yvo_e_entry_too_large},
                                                {22, yvo_e_operation_disabled},
                                                {23, yvo_e_invalid_protocol},
                                                {24, yvo_e_clock_skew},
                                                {25, yvo_e_access_denied},
                                                {26, yvo_e_login_failed},
                                                {27, yvo_e_column_not_found},
                                                {28, yvo_e_unknown_user},
                                                {29, yvo_e_async_pipe_full},
                                                {30, internal_remote},
                                                {31, internal_local, internal_remote},
                                                {257, yvo_e_alias_not_found}});
}

TEST(map_error, persistence_category)
{
    expect_rows(persistence_category, {{1, yvo_e_alias_not_found},
                                       {2, yvo_e_data_corruption},
                                       {3, yvo_e_not_implemented},
                                       {4, yvo_e_invalid_argument},
                                       {5, yvo_e_system_remote},
                                       {6, internal_remote},
                                       {9, internal_remote},
                                       {10, internal_remote},
                                       {13, internal_remote},
                                       {17, internal_remote},
                                       {7, yvo_e_try_again},
                                       {8, yvo_e_timeout},
                                       {11, yvo_e_quota_exceeded},
                                       {12, yvo_e_alias_already_exists},
                                       {14, yvo_e_entry_too_large},
                                       {15, yvo_e_incompatible_type},
                                       {16, yvo_e_iterator_end},
                                       {18, internal_local, internal_remote}});
}

TEST(map_error, persistence_io_error_leaves_its_number_in_errno)
{
    errno = 0;
    EXPECT_EQ(map_error(error_code{5, persistence_category}, local), yvo_e_system_remote);
    EXPECT_EQ(errno, 5);
}

TEST(map_error, protocol_category)
{
    expect_rows(yvo::protocol::error_category(), {{1, yvo_e_invalid_version},
                                                  {2, yvo_e_not_implemented},
                                                  {3, yvo_e_invalid_protocol},
                                                  {4, internal_remote},
                                                  {5, internal_local},
                                                  {6, internal_local},
                                                  {7, internal_local, internal_remote}});
}

TEST(map_error, serialization_category_is_always_an_invalid_reply)
{
    expect_rows(yvo::serialization::error_category(), {{1, yvo_e_invalid_reply},
                                                       {2, yvo_e_invalid_reply},
                                                       {5, yvo_e_invalid_reply},
                                                       {99, yvo_e_invalid_reply}});
}

TEST(map_error, client_category)
{
    expect_rows(yvo::client::error_category(), {{1, internal_local},
                                                {14, internal_local},
                                                {2, yvo_e_buffer_too_small},
                                                {3, yvo_e_invalid_handle},
                                                {4, yvo_e_reserved_alias},
                                                {5, yvo_e_invalid_iterator},
                                                {6, yvo_e_skipped},
                                                {7, yvo_e_transaction_partial_failure},
                                                {8, yvo_e_iterator_end},
                                                {9, yvo_e_alias_too_long},
                                                {10, yvo_e_query_too_complex},
                                                {11, yvo_e_uninitialized},
                                                {12, yvo_e_partial_failure},
                                                {13, yvo_e_operation_not_permitted},
                                                {15, internal_local, internal_remote}});
}

TEST(map_error, crypto_category_falls_through_to_the_outside_steps)
{
    expect_rows(yvo::crypto::error_category(), {{1, yvo_e_invalid_crypto_key},
                                                {2, yvo_e_login_failed},
                                                {3, yvo_e_login_failed},
                                                {4, internal_local, internal_remote},
                                                {11, yvo_e_try_again},
                                                {12, yvo_e_no_memory_local, yvo_e_no_memory_remote},
                                                {104, yvo_e_connection_reset},
                                                {99, internal_local, internal_remote}});
}

TEST(map_error, query_category)
{
    expect_rows(query_category, {{1, yvo_e_invalid_query},
                                 {2, yvo_e_invalid_query},
                                 {5, yvo_e_invalid_query},
                                 {4, yvo_e_invalid_regex},
                                 {3, internal_local, internal_remote},
                                 {6, internal_local, internal_remote}});
}

TEST(map_error, errno_categories)
{
    for (const error_category * category :
         {&boost::system::generic_category(), &boost::system::system_category()}) {
        expect_rows(*category, {{ENOSPC, yvo_e_no_space_left},
                                {ETIMEDOUT, yvo_e_timeout},
                                {ECANCELED, yvo_e_timeout},
                                {ENOSYS, yvo_e_not_implemented},
                                {EOPNOTSUPP, yvo_e_not_implemented},
                                {EINTR, yvo_e_interrupted},
                                {EPERM, yvo_e_host_not_found},
                                {ENOENT, yvo_e_host_not_found},
                                {ENETRESET, yvo_e_connection_reset},
                                {ECONNABORTED, yvo_e_connection_reset},
                                {ECONNRESET, yvo_e_connection_reset},
                                {ENOTCONN, yvo_e_not_connected},
                                {ECONNREFUSED, yvo_e_connection_refused},
                                {EAGAIN, yvo_e_try_again},
                                {ENOMEM, yvo_e_no_memory_local, yvo_e_no_memory_remote},
                                {EBUSY, yvo_e_resource_locked},
                                {EINVAL, yvo_e_invalid_argument},
                                {EDOM, internal_local, internal_remote},
                                {EACCES, yvo_e_system_local, yvo_e_system_remote}});
    }
}

TEST(map_error, errno_is_set_only_when_no_portable_condition_matches)
{
    errno = 0;
    EXPECT_EQ(map_error(error_code{ENOSPC, boost::system::generic_category()}, local), yvo_e_no_space_left);
    EXPECT_EQ(errno, 0);
    EXPECT_EQ(map_error(error_code{EACCES, boost::system::generic_category()}, remote), yvo_e_system_remote);
    EXPECT_EQ(errno, EACCES);
    EXPECT_EQ(map_error(error_code{EPERM, boost::system::generic_category()}, local), yvo_e_host_not_found);
    EXPECT_EQ(errno, EPERM);
}

TEST(map_error, asio_categories)
{
    errno = 0;
    EXPECT_EQ(map_error(boost::asio::error::host_not_found, local), yvo_e_host_not_found);
    EXPECT_EQ(map_error(boost::asio::error::host_not_found_try_again, remote), yvo_e_host_not_found);
    EXPECT_EQ(errno, 0);
    // A connection the node closed (a reply cut off) is no host lookup.
    EXPECT_EQ(map_error(boost::asio::error::eof, local), yvo_e_connection_reset);
    EXPECT_EQ(map_error(boost::asio::error::eof, remote), yvo_e_connection_reset);
    const error_code misc{3, boost::asio::error::get_misc_category()};
    EXPECT_EQ(map_error(misc, local), yvo_e_internal_local);
    EXPECT_EQ(map_error(misc, remote), yvo_e_internal_remote);
}

TEST(map_error, unregistered_ids_and_wrapped_standard_codes_are_outside_categories)
{
    // Not registered: a registered category on this stack would outlive the test in the repository.
    const yvo::util::table_error_category unknown_id{11, "unknown", {}, "unknown"};
    EXPECT_EQ(map_error(error_code{99, unknown_id}, local), yvo_e_internal_local);
    EXPECT_EQ(map_error(error_code{EINVAL, unknown_id}, remote), yvo_e_invalid_argument);

    const error_code wrapped{std::make_error_code(std::future_errc::no_state)};
    EXPECT_TRUE(wrapped.failed());
    EXPECT_EQ(map_error(wrapped, local), yvo_e_internal_local);
    EXPECT_EQ(map_error(wrapped, remote), yvo_e_internal_remote);
}

TEST(map_error, any_origin_but_local_counts_as_remote)
{
    const error_code code{31, yvo::kernel::error_category()};
    EXPECT_EQ(map_error(code, yvo_e_origin_input), yvo_e_internal_remote);
    EXPECT_EQ(map_error(code, 0), yvo_e_internal_remote);
}

// Every code of the flat interface and what it maps back to.
struct reverse_row
{
    yvo_error_t code;
    const error_category * category;
    int value;
};

TEST(map_error, reverse_mapping_of_every_code)
{
    const auto & kernel = yvo::kernel::error_category();
    const auto & client = yvo::client::error_category();
    const auto & generic = boost::system::generic_category();
    const auto & system = boost::system::system_category();
    const reverse_row rows[] = {
        {yvo_e_invalid_protocol, &yvo::protocol::error_category(), 3},
        {yvo_e_invalid_version, &yvo::protocol::error_category(), 1},
        {yvo_e_invalid_reply, &yvo::serialization::error_category(), 3},
        {yvo_e_unmatched_content, &kernel, 10},
        {yvo_e_element_not_found, &kernel, 15},
        {yvo_e_element_already_exists, &kernel, 16},
        {yvo_e_tag_already_set, &kernel, 19},
        {yvo_e_tag_not_set, &kernel, 20},
        {yvo_e_iterator_end, &client, 8},
        {yvo_e_alias_not_found, &kernel, 1},
        {yvo_e_alias_already_exists, &kernel, 2},
        {yvo_e_skipped, &client, 6},
        {yvo_e_incompatible_type, &kernel, 12},
        {yvo_e_container_empty, &kernel, 13},
        {yvo_e_container_full, &kernel, 14},
        {yvo_e_overflow, &kernel, 17},
        {yvo_e_underflow, &kernel, 18},
        {yvo_e_column_not_found, &kernel, 27},
        {yvo_e_conflict, &kernel, 3},
        {yvo_e_transaction_partial_failure, &client, 7},
        {yvo_e_resource_locked, &kernel, 9},
        {yvo_e_operation_disabled, &kernel, 22},
        {yvo_e_operation_not_permitted, &kernel, 25},
        {yvo_e_access_denied, &kernel, 25},
        {yvo_e_query_too_complex, &client, 10},
        {yvo_e_partial_failure, &client, 12},
        {yvo_e_buffer_too_small, &system, 105},
        {yvo_e_out_of_bounds, &kernel, 8},
        {yvo_e_invalid_argument, &generic, 22},
        {yvo_e_invalid_handle, &client, 3},
        {yvo_e_reserved_alias, &client, 4},
        {yvo_e_invalid_iterator, &client, 5},
        {yvo_e_entry_too_large, &kernel, 21},
        {yvo_e_alias_too_long, &client, 9},
        {yvo_e_invalid_crypto_key, &yvo::crypto::error_category(), 1},
        {yvo_e_invalid_query, &query_category, 1},
        {yvo_e_invalid_regex, &query_category, 4},
        {yvo_e_unknown_user, &kernel, 28},
        {yvo_e_uninitialized, &client, 11},
        {yvo_e_host_not_found, &boost::asio::error::get_netdb_category(), 1},
        {yvo_e_timeout, &system, 110},
        {yvo_e_connection_reset, &system, 104},
        {yvo_e_unstable_cluster, &yvo::chord::error_category(), 1},
        {yvo_e_try_again, &system, 11},
        {yvo_e_not_connected, &system, 107},
        {yvo_e_network_error, &yvo::network::error_category(), 8},
        {yvo_e_connection_refused, &system, 111},
        {yvo_e_network_inbuf_too_small, &yvo::network::error_category(), 7},
        {yvo_e_system_local, &client, 14},
        {yvo_e_internal_local, &kernel, 7},
        {yvo_e_no_memory_local, &generic, 12},
        {yvo_e_clock_skew, &kernel, 24},
        {yvo_e_login_failed, &kernel, 26},
        {yvo_e_interrupted, &generic, 4},
        {yvo_e_async_pipe_full, &kernel, 29},
        {yvo_e_system_remote, &kernel, 30},
        {yvo_e_internal_remote, &kernel, 7},
        {yvo_e_no_memory_remote, &generic, 12},
        {yvo_e_not_implemented, &generic, 38},
        {yvo_e_no_space_left, &generic, 28},
        {yvo_e_quota_exceeded, &persistence_category, 11},
        {yvo_e_data_corruption, &persistence_category, 2},
    };
    static_assert(std::size(rows) == 62);
    for (const auto & [code, category, value] : rows) {
        const error_code mapped = map_error(code);
        EXPECT_TRUE(mapped.failed()) << std::hex << code;
        EXPECT_EQ(mapped.category(), *category) << std::hex << code;
        EXPECT_EQ(mapped.value(), value) << std::hex << code;
    }
}

TEST(map_error, reverse_mapping_of_success_and_unknown_codes)
{
    EXPECT_FALSE(map_error(yvo_e_ok).failed());
    EXPECT_FALSE(map_error(yvo_e_ok_created).failed());
    for (const yvo_error_t unknown : {0xB0000001u, 0x12345678u, 0xF3000099u}) {
        EXPECT_EQ(map_error(unknown), make_error_code(yvo::client::error::unmapped)) << std::hex << unknown;
    }
}

TEST(map_error, there_and_back)
{
    const struct
    {
        yvo_error_t code;
        yvo_error_t with_local;
        yvo_error_t with_remote;
    } changed[] = {
        {yvo_e_operation_not_permitted, yvo_e_access_denied, yvo_e_access_denied},
        {yvo_e_network_error, yvo_e_internal_remote, yvo_e_internal_remote},
        {yvo_e_system_remote, yvo_e_internal_remote, yvo_e_internal_remote},
        {yvo_e_internal_local, yvo_e_internal_remote, yvo_e_internal_remote},
        {yvo_e_system_local, yvo_e_internal_local, yvo_e_internal_local},
        {yvo_e_buffer_too_small, yvo_e_system_local, yvo_e_system_remote},
        {yvo_e_no_memory_local, yvo_e_no_memory_local, yvo_e_no_memory_remote},
        {yvo_e_no_memory_remote, yvo_e_no_memory_local, yvo_e_no_memory_remote},
        {yvo_e_ok_created, yvo_e_ok, yvo_e_ok},
    };
    for (const auto & [code, with_local, with_remote] : changed) {
        EXPECT_EQ(map_error(map_error(code), local), with_local) << std::hex << code;
        EXPECT_EQ(map_error(map_error(code), remote), with_remote) << std::hex << code;
    }
    for (const yvo_error_t unchanged : {yvo_e_unstable_cluster, yvo_e_invalid_reply, yvo_e_alias_not_found,
                                        yvo_e_timeout, yvo_e_host_not_found, yvo_e_quota_exceeded,
                                        yvo_e_invalid_regex, yvo_e_interrupted, yvo_e_iterator_end}) {
        EXPECT_EQ(map_error(map_error(unchanged), local), unchanged) << std::hex << unchanged;
        EXPECT_EQ(map_error(map_error(unchanged), remote), unchanged) << std::hex << unchanged;
    }
}

} // namespace YVO_FILE_ID
