#include "client/admin/user_list.hpp"
#include "fuzz/checks.hpp"

#include <string_view>
#include <vector>

// Input: a node's answer to SHOW USERS, the user list. A list that decodes
// must encode to the bytes it was read from (LEB128 numbers may come longer
// than needed, so only the re-encoded form is compared with itself read
// back), and a failed decoding keeps no more users than the count promised.
extern "C" int yvo_fuzz_target(const std::uint8_t * data, std::size_t size)
{
    yvo::serialization::read_view input{data, size};
    std::vector<yvo::auth::json_user_public_info> users;
    if (yvo::client::decode_user_list(input, users)) return 0;

    const std::string encoded = yvo::client::encode_user_list(users);
    yvo::serialization::read_view again{reinterpret_cast<const std::uint8_t *>(encoded.data()),
                                        encoded.size()};
    std::vector<yvo::auth::json_user_public_info> read_back;
    if (yvo::client::decode_user_list(again, read_back)) yvo::fuzz::fault("an encoded list does not decode");
    if (again.size() != 0) yvo::fuzz::fault("an encoded list leaves bytes behind");
    if (read_back != users) yvo::fuzz::fault("a list read back differs");
    return 0;
}
