#include "crypto/aegis256.hpp"

#include "hex.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace YVO_FILE_ID {

using yvo::crypto::aegis256_implementation;
using yvo::test::from_hex;
using yvo::test::to_hex;
using bytes = std::vector<std::uint8_t>;

const std::string key_hex = "1001000000000000000000000000000000000000000000000000000000000000";
const std::string nonce_hex = "1000020000000000000000000000000000000000000000000000000000000000";

struct vector_case
{
    const char * name;
    std::string ad;
    std::string message;
    std::string ciphertext;
    std::string tag;
};

// The published AEGIS-256 test vectors with their 256-bit tags.
const vector_case published[] = {
    {"one_zero_block", "", "00000000000000000000000000000000", "754fc3d8c973246dcc6d741412a4b236",
     "1181a1d18091082bf0266f66297d167d2e68b845f61a3b0527d31fc7b7b89f13"},
    {"empty_message", "", "", "", "6a348c930adbd654896e1666aad67de989ea75ebaa2b82fb588977b1ffec864a"},
    {"two_blocks_with_ad", "0001020304050607",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f",
     "f373079ed84b2709faee373584585d60accd191db310ef5d8b11833df9dec711",
     "b7d28d0c3c0ebd409fd22b44160503073a547412da0854bfb9723020dab8da1a"},
    {"partial_block", "0001020304050607", "000102030405060708090a0b0c0d", "f373079ed84b2709faee37358458",
     "8c1cc703c81281bee3f6d9966e14948b4a175b2efbdc31e61a98b4465235c2d9"},
    {"long_ad_and_message",
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20212223242526272829",
     "101112131415161718191a1b1c1d1e1f202122232425262728292a2b2c2d2e2f3031323334353637",
     "57754a7d09963e7c787583a2e7b859bb24fa1e04d49fd550b2511a358e3bca252a9b1b8b30cc4a67",
     "a3aca270c006094d71c20e6910b5161c0826df233d08919a566ec2c05990f734"},
};

class aegis256 : public testing::TestWithParam<aegis256_implementation>
{
  protected:
    void SetUp() override
    {
        if (GetParam() == aegis256_implementation::aes_ni &&
            yvo::crypto::best_aegis256_implementation() != aegis256_implementation::aes_ni)
            GTEST_SKIP() << "no AES-NI on this processor";
    }

    yvo::crypto::scoped_aegis256_implementation pinned_{GetParam()};
    bytes key_ = from_hex(key_hex);
    bytes nonce_ = from_hex(nonce_hex);

    bytes seal(const bytes & message, const bytes & ad = {})
    {
        bytes out(message.size() + yvo::crypto::aegis256_abytes);
        unsigned long long size = 0;
        EXPECT_EQ(yvo::crypto::aegis256_encrypt(out.data(), &size, message.data(), message.size(), ad.data(),
                                                ad.size(), nullptr, nonce_.data(), key_.data()),
                  0);
        EXPECT_EQ(size, out.size());
        return out;
    }

    int open(bytes & out, const bytes & sealed, const bytes & ad = {})
    {
        out.assign(sealed.size() - yvo::crypto::aegis256_abytes, 0xAA);
        unsigned long long size = 99;
        const int result =
            yvo::crypto::aegis256_decrypt(out.data(), &size, nullptr, sealed.data(), sealed.size(), ad.data(),
                                          ad.size(), nonce_.data(), key_.data());
        EXPECT_EQ(size, result == 0 ? out.size() : 0);
        return result;
    }
};

TEST_P(aegis256, matches_published_vectors)
{
    for (const auto & v : published) {
        SCOPED_TRACE(v.name);
        const bytes sealed = seal(from_hex(v.message), from_hex(v.ad));
        EXPECT_EQ(to_hex(sealed), v.ciphertext + v.tag);
        bytes opened;
        EXPECT_EQ(open(opened, sealed, from_hex(v.ad)), 0);
        EXPECT_EQ(to_hex(opened), v.message);
    }
}

TEST_P(aegis256, detached_form_gives_the_same_bytes)
{
    const bytes message = from_hex("00000000000000000000000000000000");
    bytes cipher(message.size());
    bytes tag(yvo::crypto::aegis256_abytes);
    unsigned long long tag_size = 0;
    ASSERT_EQ(yvo::crypto::aegis256_encrypt_detached(cipher.data(), tag.data(), &tag_size, message.data(),
                                                     message.size(), nullptr, 0, nullptr, nonce_.data(),
                                                     key_.data()),
              0);
    EXPECT_EQ(tag_size, 32u);
    EXPECT_EQ(to_hex(cipher), published[0].ciphertext);
    EXPECT_EQ(to_hex(tag), published[0].tag);
    bytes plain(message.size());
    EXPECT_EQ(yvo::crypto::aegis256_decrypt_detached(plain.data(), nullptr, cipher.data(), cipher.size(),
                                                     tag.data(), nullptr, 0, nonce_.data(), key_.data()),
              0);
    EXPECT_EQ(plain, message);
}

TEST_P(aegis256, every_flipped_bit_fails_and_leaves_no_plaintext)
{
    bytes message(37);
    for (std::size_t k = 0; k < message.size(); ++k)
        message[k] = static_cast<std::uint8_t>(k * 7 + 1);
    const bytes ad = from_hex("0001020304");
    const bytes sealed = seal(message, ad);
    for (std::size_t bit = 0; bit < sealed.size() * 8; ++bit) {
        bytes damaged = sealed;
        damaged[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        bytes opened;
        ASSERT_EQ(open(opened, damaged, ad), -1) << "bit " << bit;
        EXPECT_EQ(opened, bytes(message.size(), 0)) << "bit " << bit;
    }
    bytes opened;
    EXPECT_EQ(open(opened, sealed, from_hex("0001020305")), -1);
}

TEST_P(aegis256, refuses_a_text_shorter_than_its_tag)
{
    const bytes short_text(31);
    bytes out(1);
    unsigned long long size = 5;
    EXPECT_EQ(yvo::crypto::aegis256_decrypt(out.data(), &size, nullptr, short_text.data(), short_text.size(),
                                            nullptr, 0, nonce_.data(), key_.data()),
              -1);
    EXPECT_EQ(size, 0u);
}

TEST_P(aegis256, works_in_place)
{
    bytes message(100);
    for (std::size_t k = 0; k < message.size(); ++k)
        message[k] = static_cast<std::uint8_t>(k);
    const bytes expected = seal(message);
    bytes buffer = message;
    buffer.resize(message.size() + 32);
    ASSERT_EQ(yvo::crypto::aegis256_encrypt(buffer.data(), nullptr, buffer.data(), message.size(), nullptr, 0,
                                            nullptr, nonce_.data(), key_.data()),
              0);
    EXPECT_EQ(buffer, expected);
    ASSERT_EQ(yvo::crypto::aegis256_decrypt(buffer.data(), nullptr, nullptr, buffer.data(), buffer.size(),
                                            nullptr, 0, nonce_.data(), key_.data()),
              0);
    buffer.resize(message.size());
    EXPECT_EQ(buffer, message);
}

INSTANTIATE_TEST_SUITE_P(implementations, aegis256,
                         testing::Values(aegis256_implementation::portable, aegis256_implementation::aes_ni),
                         [](const auto & info) {
                             return info.param == aegis256_implementation::portable ? "portable" : "aes_ni";
                         });

// Both implementations give the same bytes for every length around the block
// boundaries and for associated data of every length.
TEST(aegis256_implementations, agree_on_every_small_length)
{
    if (yvo::crypto::best_aegis256_implementation() != aegis256_implementation::aes_ni)
        GTEST_SKIP() << "no AES-NI on this processor";
    bytes key(32), nonce(32);
    yvo::crypto::aegis256_keygen(key.data());
    yvo::crypto::aegis256_keygen(nonce.data());
    for (std::size_t size = 0; size <= 80; ++size) {
        bytes message(size), ad(size / 2);
        for (std::size_t k = 0; k < size; ++k)
            message[k] = static_cast<std::uint8_t>(k * 31 + size);
        for (std::size_t k = 0; k < ad.size(); ++k)
            ad[k] = static_cast<std::uint8_t>(k + 3);
        bytes outputs[2];
        for (const auto implementation :
             {aegis256_implementation::portable, aegis256_implementation::aes_ni}) {
            yvo::crypto::scoped_aegis256_implementation pinned{implementation};
            bytes & out = outputs[implementation == aegis256_implementation::aes_ni];
            out.resize(size + 32);
            ASSERT_EQ(yvo::crypto::aegis256_encrypt(out.data(), nullptr, message.data(), size, ad.data(),
                                                    ad.size(), nullptr, nonce.data(), key.data()),
                      0);
        }
        EXPECT_EQ(outputs[0], outputs[1]) << "size " << size;
    }
}

} // namespace YVO_FILE_ID
