#include "crypto/key_pair.hpp"
#include "errors/crypto_error.hpp"

#include "util/scratch_folder.hpp"

#include <gtest/gtest.h>

#include <sodium.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace YVO_FILE_ID {

using yvo::crypto::key_pair;
using bytes = std::vector<std::uint8_t>;

const auto invalid_key = make_error_code(yvo::crypto::error::invalid_key);

std::string base64(const bytes & raw)
{
    std::string text(sodium_base64_ENCODED_LEN(raw.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), raw.data(), raw.size(), sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

bytes key_of(const yvo::crypto::secure_buffer & key)
{
    return {key.data(), key.data() + key.size()};
}

bytes sample_key(std::uint8_t seed, std::size_t size = 32)
{
    bytes key(size);
    for (std::size_t k = 0; k < size; ++k)
        key[k] = static_cast<std::uint8_t>(seed + k * 3);
    return key;
}

TEST(key_pair, public_text_is_p_and_base64_of_the_key)
{
    key_pair keys;
    const bytes raw = sample_key(1);
    ASSERT_FALSE(keys.load_public_key(raw.data(), raw.size()));
    const std::string text = keys.ascii_public_key();
    EXPECT_EQ(text.size(), 45u);
    EXPECT_EQ(text, "P" + base64(raw));
    key_pair reread;
    ASSERT_FALSE(reread.load_public_key(text));
    EXPECT_EQ(key_of(reread.public_key), raw);
    EXPECT_TRUE(reread.public_key.filled);
}

TEST(key_pair, secret_text_gives_the_derived_public_key)
{
    key_pair generated;
    generated.generate();
    const std::string secret = generated.ascii_private_key();
    EXPECT_EQ(secret.size(), 45u);
    EXPECT_EQ(secret.front(), 'S');
    key_pair loaded;
    ASSERT_FALSE(loaded.load_private_key(secret));
    EXPECT_TRUE(loaded.secret_key.filled);
    EXPECT_TRUE(loaded.public_key.filled);
    EXPECT_EQ(key_of(loaded.secret_key), key_of(generated.secret_key));
    EXPECT_EQ(loaded.ascii_public_key(), generated.ascii_public_key());
    key_pair public_only;
    EXPECT_FALSE(public_only.load_public_key(loaded.ascii_public_key()));
}

TEST(key_pair, white_space_inside_or_after_the_base64_is_ignored)
{
    const bytes raw = sample_key(9);
    const std::string encoded = base64(raw);
    for (const std::string & text :
         {"P" + encoded + "\n", "P" + encoded.substr(0, 20) + "\r\n" + encoded.substr(20) + " \t"}) {
        key_pair keys;
        ASSERT_FALSE(keys.load_public_key(text)) << text;
        EXPECT_EQ(key_of(keys.public_key), raw);
    }
}

TEST(key_pair, bad_texts_fail_and_leave_the_pair_unchanged)
{
    key_pair keys;
    keys.generate();
    const std::string public_before = keys.ascii_public_key();
    const std::string secret_before = keys.ascii_private_key();
    const std::vector<std::string> public_texts{
        "",
        "P",
        " P" + base64(sample_key(1)),
        "S" + base64(sample_key(1)),
        "p" + base64(sample_key(1)),
        "P" + base64(sample_key(1, 31)),
        "P" + base64(sample_key(1, 33)),
        "P" + base64(sample_key(1)) + "#",
        "P" + base64(sample_key(1)).substr(0, 43),
    };
    for (const auto & text : public_texts)
        EXPECT_EQ(keys.load_public_key(text), invalid_key) << text;
    for (const std::string & text :
         {std::string{"S"} + base64(sample_key(2, 31)), std::string{"S"} + base64(sample_key(2, 33)),
          std::string{"P"} + base64(sample_key(2)), std::string{"S!"} + base64(sample_key(2))})
        EXPECT_EQ(keys.load_private_key(text), invalid_key) << text;
    EXPECT_EQ(keys.ascii_public_key(), public_before);
    EXPECT_EQ(keys.ascii_private_key(), secret_before);
    EXPECT_TRUE(keys.public_key.filled);
    EXPECT_TRUE(keys.secret_key.filled);
}

TEST(key_pair, raw_public_key_must_be_32_bytes)
{
    key_pair keys;
    const bytes raw = sample_key(3, 33);
    EXPECT_EQ(keys.load_public_key(raw.data(), 31), invalid_key);
    EXPECT_EQ(keys.load_public_key(raw.data(), 33), invalid_key);
    EXPECT_FALSE(keys.public_key.filled);
}

TEST(key_pair, key_exchange_pairs_agree)
{
    key_pair client, server;
    client.generate_kx();
    server.generate_kx();
    unsigned char client_rx[32], client_tx[32], server_rx[32], server_tx[32];
    ASSERT_EQ(crypto_kx_client_session_keys(client_rx, client_tx, client.public_key.data(),
                                            client.secret_key.data(), server.public_key.data()),
              0);
    ASSERT_EQ(crypto_kx_server_session_keys(server_rx, server_tx, server.public_key.data(),
                                            server.secret_key.data(), client.public_key.data()),
              0);
    EXPECT_EQ(0, std::memcmp(client_rx, server_tx, 32));
    EXPECT_EQ(0, std::memcmp(client_tx, server_rx, 32));
}

class key_files : public yvo::testing::scratch_folder
{
};

TEST_F(key_files, load_public_and_private_keys)
{
    key_pair generated;
    generated.generate();
    key_pair loaded;
    ASSERT_FALSE(loaded.load_private_key_from_file(write("user.key", generated.ascii_private_key() + "\n")));
    EXPECT_EQ(loaded.ascii_public_key(), generated.ascii_public_key());
    key_pair cluster;
    ASSERT_FALSE(cluster.load_public_key_from_file(write("cluster.key", generated.ascii_public_key())));
    EXPECT_EQ(key_of(cluster.public_key), key_of(generated.public_key));
}

TEST_F(key_files, a_missing_file_gives_the_system_error)
{
    std::string text = "kept";
    const auto ec = key_pair::load_key_from_file(folder_ / "absent", text);
    EXPECT_EQ(ec, boost::system::error_code(ENOENT, boost::system::system_category()));
    EXPECT_TRUE(text.empty());
}

TEST_F(key_files, an_empty_file_gives_an_empty_text_that_the_parsers_refuse)
{
    std::string text = "kept";
    const std::string path = write("empty.key", "");
    EXPECT_FALSE(key_pair::load_key_from_file(path, text));
    EXPECT_TRUE(text.empty());
    key_pair keys;
    EXPECT_EQ(keys.load_public_key_from_file(path), invalid_key);
    EXPECT_EQ(keys.load_private_key_from_file(path), invalid_key);
}

TEST_F(key_files, sizes_around_the_limit)
{
    std::string text;
    EXPECT_FALSE(key_pair::load_key_from_file(write("1024.key", std::string(1024, 'x')), text));
    EXPECT_EQ(text.size(), 1024u);
    EXPECT_EQ(key_pair::load_key_from_file(write("1025.key", std::string(1025, 'x')), text), invalid_key);
    EXPECT_TRUE(text.empty());
}

// A sparse file of a gigabyte: reading it would take the whole gigabyte, so
// its quick refusal shows that the size decides before any read.
TEST_F(key_files, a_large_file_is_refused_without_being_read)
{
    const auto path = folder_ / "huge.key";
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, off_t{1} << 30), 0);
    ::close(fd);
    std::string text;
    EXPECT_EQ(key_pair::load_key_from_file(path, text), invalid_key);
    EXPECT_TRUE(text.empty());
}

} // namespace YVO_FILE_ID
