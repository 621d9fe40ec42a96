#include "errors/error_string.hpp"

#include <gtest/gtest.h>

#include <string_view>

namespace YVO_FILE_ID {

struct code_text
{
    yvo_error_t code;
    std::string_view text;
};

// Every code of the flat interface with its exact text, literal values on
// purpose so that a wrong macro value is caught as well.
constexpr code_text all_codes[] = {
    {0x00000000u, "The operation completed successfully."},
    {0xA3000004u, "The remote host protocol mismatches the client API protocol."},
    {0xA3000016u, "The remote host and Client API versions mismatch."},
    {0xA3000031u, "Invalid reply from the remote host."},
    {0xB000001Eu, "The content does not match."},
    {0xB0000025u, "The entry does not contain the given element."},
    {0xB0000026u, "The entry already contains the given element."},
    {0xB0000029u, "The entry is already marked with the provided tag."},
    {0xB000002Au, "The entry is not marked with the provided tag."},
    {0xB0000030u, "The iterator reached the end of the collection."},
    {0xB0000032u, "The operation completed successfully. A new entry has been created."},
    {0xB1000008u, "An entry matching the provided alias cannot be found."},
    {0xB1000009u, "An entry matching the provided alias already exists."},
    {0xB1000021u, "This operation has been skipped because of an error that occurred in another operation."},
    {0xB1000022u, "The entry has a type incompatible with this operation."},
    {0xB1000023u, "The entry contains an empty container."},
    {0xB1000024u, "The container is full."},
    {0xB1000027u, "The operation provokes overflow."},
    {0xB1000028u, "The operation provokes underflow."},
    {0xB1000039u, "The timeseries does not contain this column."},
    {0xB200001Au, "The operation has been aborted as it conflicts with another ongoing operation."},
    {0xB200002Cu, "An unrecoverable error occurred while committing or rollbacking the transaction."},
    {0xB200002Du, "The entry is currently locked by another client."},
    {0xB200002Eu, "The requested operation cannot be performed because it has been disabled."},
    {0xB200002Fu,
     "The requested operation cannot be performed because it is not permitted in the current state."},
    {0xB2000037u, "Access to the entry has been denied."},
    {0xB2000040u, "The query has been refused as it would result in excessive server load."},
    {0xB2000049u, "The query partially failed."},
    {0xC100000Bu, "The provided buffer is too small."},
    {0xC1000019u, "The given index was out of bounds."},
    {0xC2000018u, "The argument is invalid."},
    {0xC200001Cu, "The handle is invalid."},
    {0xC200001Du, "The alias or prefix is reserved."},
    {0xC200001Fu, "The iterator is invalid"},
    {0xC200002Bu, "The entry is larger than the allowed limit on the remote node."},
    {0xC2000035u, "The alias or prefix is too long."},
    {0xC2000041u, "The provided cryptographic key is invalid."},
    {0xC2000042u, "The provided query is invalid."},
    {0xC2000043u, "The regular expression is not valid."},
    {0xC2000044u, "Unknown user."},
    {0xC300FFFFu, "Uninitialized error variable."},
    {0xD2000005u, "The remote host cannot be resolved."},
    {0xD200000Au, "The operation timed out."},
    {0xD200000Fu, "Connection reset by peer."},
    {0xD2000012u, "The cluster is unstable. Please try again later."},
    {0xD2000017u, "A temporary error occurred. Please try again."},
    {0xD200001Bu, "The handle is not connected."},
    {0xD2000047u, "A network error occurred."},
    {0xD300000Eu, "Connection refused."},
    {0xE2000046u, "The network input buffer is too small to complete the operation."},
    {0xE3000001u, "A local system error occurred."},
    {0xE3000002u, "A local internal error occurred."},
    {0xE3000003u, "Insufficient memory is available locally to complete the operation."},
    {0xF2000036u, "A clock skew is preventing the operation from completing successfully."},
    {0xF2000038u, "Login failed for the user."},
    {0xF2000045u, "The operation has been interrupted."},
    {0xF200004Au,
     "The remote asynchronous pipeline is full and has rejected additional workload. Throttle back writes."},
    {0xF3000001u, "A remote system error occurred"},
    {0xF3000002u, "A remote internal error occurred."},
    {0xF3000003u, "Insufficient memory is available remotely to complete the operation."},
    {0xF3000011u, "The requested operation is not yet available."},
    {0xF3000033u, "No space left on device."},
    {0xF3000034u, "Kestrune disk quota exceeded."},
    {0xF3000048u, "A data corruption has been detected."},
};

TEST(error_string, every_code_has_its_exact_text)
{
    static_assert(std::size(all_codes) == 64);
    for (const auto & [code, text] : all_codes) {
        EXPECT_EQ(yvo::client::error_string(code), text) << std::hex << code;
    }
}

TEST(error_string, header_values_match_the_table)
{
    EXPECT_EQ(yvo_e_invalid_protocol, 0xA3000004u);
    EXPECT_EQ(yvo_e_ok_created, 0xB0000032u);
    EXPECT_EQ(yvo_e_uninitialized, 0xC300FFFFu);
    EXPECT_EQ(yvo_e_connection_refused, 0xD300000Eu);
    EXPECT_EQ(yvo_e_network_inbuf_too_small, 0xE2000046u);
    EXPECT_EQ(yvo_e_data_corruption, 0xF3000048u);
    EXPECT_EQ(yvo_e_severity_unrecoverable, 0x03000000u);
    EXPECT_EQ(yvo_e_origin_system_remote, 0xF0000000u);
}

TEST(error_string, unknown_codes_fall_back_to_their_origin)
{
    const code_text fallbacks[] = {
        {0xD2000099u, "An error occurred in the network connection."},
        {0xE3000099u, "A system error occurred on local host."},
        {0xF2000001u, "A system error occurred on remote host."},
        {0xA0000000u, "An error occurred in the kestrune protocol."},
        {0xB0000001u, "The database operation failed."},
        {0xB3000001u, "The database operation failed."},
        {0xC0000077u, "An argument is invalid for this function call."},
        {0x12345678u, "An unknown error occurred."},
        {0x1F000001u, "An unknown error occurred."},
        {0x03000000u, "An unknown error occurred."},
        {0x9FFFFFFFu, "An unknown error occurred."},
    };
    for (const auto & [code, text] : fallbacks) {
        EXPECT_EQ(yvo::client::error_string(code), text) << std::hex << code;
    }
}

} // namespace YVO_FILE_ID
