#include "crypto/skein.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace YVO_FILE_ID {

using yvo::crypto::skein_context;

// The messages of the published known answers: the bytes FF, FE, FD, ... in turn.
std::vector<std::uint8_t> countdown(std::size_t length)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i)
        bytes[i] = static_cast<std::uint8_t>(0xFF - i);
    return bytes;
}

std::string to_hex(const std::vector<std::uint8_t> & bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    for (auto byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
    }
    return text;
}

template <std::size_t Words>
std::string digest(std::size_t bits, const std::vector<std::uint8_t> & message,
                   const std::vector<std::uint8_t> & key = {})
{
    skein_context<Words> context;
    EXPECT_EQ(yvo::crypto::skein_init_ext(&context, bits, yvo::crypto::skein_tree_info_sequential, key.data(),
                                          key.size()),
              0);
    EXPECT_EQ(yvo::crypto::skein_update(&context, message.data(), message.size()), 0);
    std::vector<std::uint8_t> out((bits + 7) / 8);
    EXPECT_EQ(yvo::crypto::skein_final(&context, out.data()), 0);
    return to_hex(out);
}

std::string digest_for_state(std::size_t state, std::size_t bits, const std::vector<std::uint8_t> & message,
                             const std::vector<std::uint8_t> & key = {})
{
    switch (state) {
    case 256:
        return digest<4>(bits, message, key);
    case 512:
        return digest<8>(bits, message, key);
    default:
        return digest<16>(bits, message, key);
    }
}

std::string skein_256_256(std::string_view bytes)
{
    yvo::crypto::skein_256_context context;
    yvo::crypto::Skein_256_Init(&context, 256);
    yvo::crypto::Skein_256_Update(&context, reinterpret_cast<const std::uint8_t *>(bytes.data()),
                                  bytes.size());
    std::vector<std::uint8_t> out(32);
    yvo::crypto::Skein_256_Final(&context, out.data());
    return to_hex(out);
}

struct known_answer
{
    std::size_t state_bits;
    std::size_t output_bits;
    std::size_t message_length;
    const char * digest;
    std::size_t key_length = 0; // the key is the first bytes of the same countdown
};

// Skein 1.3 known answers of sequential hashing, unkeyed and keyed.
const known_answer known_answers[] = {
    {256, 256, 0, "c8877087da56e072870daa843f176e9453115929094c3a40c463a196c29bf7ba"},
    {512, 512, 0,
     "bc5b4c50925519c290cc634277ae3d6257212395cba733bbad37a4af0fa06af41fca7903d06564fea7a2d3730dbdb80c"
     "1f85562dfcc070334ea4d1d9e72cba7a"},
    {1024, 1024, 0,
     "0fff9563bb3279289227ac77d319b6fff8d7e9f09da1247b72a0a265cd6d2a62645ad547ed8193db48cff847c06494a0"
     "3f55666d3b47eb4c20456c9373c86297d630d5578ebd34cb40991578f9f52b18003efa35d3da6553ff35db91b81ab890"
     "bec1b189b7f52cb2a783ebb7d823d725b0b4a71f6824e88f68f982eefc6d19c6"},
    {256, 256, 1, "0b98dcd198ea0e50a7a244c444e25c23da30c10fc9a1f270a6637f1f34e67ed2"},
    {512, 512, 1,
     "71b7bce6fe6452227b9ced6014249e5bf9a9754c3ad618ccc4e0aae16b316cc8ca698d864307ed3e80b6ef1570812ac5"
     "272dc409b5a012df2a579102f340617a"},
    {1024, 1024, 1,
     "e62c05802ea0152407cdd8787fda9e35703de862a4fbc119cff8590afe79250bccc8b3faf1bd2422ab5c0d263fb2f8af"
     "b3f796f048000381531b6f00d85161bc0fff4bef2486b1ebcd3773fabf50ad4ad5639af9040e3f29c6c931301bf79832"
     "e9da09857e831e82ef8b4691c235656515d437d2bda33bcec001c67ffde15ba8"},
    {256, 256, 17, "b1363594e4a370feb10c32d6d56e49a94f79a8b0098fcc20579ccf500199a06a"},
    {512, 512, 17,
     "fdff025a8e672c263f044698a30f0c06e9ce7f52eb331a32b57e66d50742f4d7429de42a7f51c7015fdf4ebd235e6e13"
     "287426fbbe783a6abc82e2ff594ec9af"},
    {1024, 1024, 17,
     "4a0fa552f58de93cf132a0eba6b1455a2a8f7a41bdd47e398c9ea5d68a880a7c36a307ec8a06eb9366390555889dd131"
     "3d4f68b2142bcc8c1d08c777866bada4847ae3ed08acfd4fcfa8c8493af21648546973bede762e616ea8a5639ef234ed"
     "a828baa3596cad5a9155a81d0c14bc3f31a6a144e800da07c45ce3c9bc5a6745"},
    {256, 256, 31, "e1a34175f71bebfa5bc8c7f803265df8188c99d84f92de425bd8363d0acd49ef"},
    {512, 512, 31,
     "cf7c9388d7466c4b5a6eac6751f765f777a44d9ba7b83f5f624f956f5da95a7cade435acc4462bedc1bc28a2331fea72"
     "4d54c7dd43a85d1cd548668effffa3f5"},
    {1024, 1024, 31,
     "b0da14f7b3d566aa15bd28031e45134cd2b00e993ee5b1f8dafa359d283c16438b613a5c74c290d18481cf0abb696452"
     "87acf3496d1d865dbb6c2131e368b4b3e18ed9c6725b34ba4a1b56d24c70a75ab8842b6fdfc26ba6935fe49fbdb67913"
     "ff9353b4cce381fa01d68f428d1cb09a44853e3be2041f3e65dd9af98b33d0a9"},
    {256, 256, 32, "8d0fa4ef777fd759dfd4044e6f6a5ac3c774aec943dcfc07927b723b5dbf408b"},
    {512, 512, 32,
     "0b7fd053ae635ee8e519646eb41ea0cf7ea340152378062fb2440aa0250ff195fe32d9a0691e68a0feb17dc285aa6756"
     "cef19404e4db92bf836c4ae65381504a"},
    {1024, 1024, 32,
     "d9f381eaada57d8f407a01d876e6b3c2093418a486045f7ce23a90150d9316013bb54e5638b372e375597289cf7450eb"
     "4789b5553e2b2947d2aa81097f4a8e84d39e0fca2f30b5ee7a8ed73c31f78b5804b6ef79f57fe443afba1151cc48e019"
     "1ac625e9d5f72b843d7710b29e7f989d8d3fc21bba49d46b9f75a07b2208673c"},
    {256, 256, 33, "ae9f86847955e94e6a136fb1c68a124cd2ab5f3711ba808f96fb045a07d972ba"},
    {512, 512, 33,
     "aedc019ec0f1b2158fe91146f7515d4bad03ded239b4daba09a7c6db704eb898d213ffcabed9ac14fe14b9d9d213aed8"
     "0b11586c5323026df3d53eb2168d55e0"},
    {1024, 1024, 33,
     "53aeef50daa123a138cdd6fc638fb389eaf4c9c5ee260f7fadd940a3a1b41bb10f972511bc39a8962d695c0287a7c15c"
     "8cf1511b086f468e40bdf365d51792219450d27deb58beab9d11f97c7cbedad477175169cc1803669ee40c14b308559a"
     "9b9693973024bcc453233f57b59f1eb5b56966e13036e938432d5b33628aa09e"},
    {256, 256, 64, "df28e916630d0b44c4a849dc9a02f07a07cb30f732318256b15d865ac4ae162f"},
    {512, 512, 64,
     "45863ba3be0c4dfc27e75d358496f4ac9a736a505d9313b42b2f5eada79fc17f63861e947afb1d056aa199575ad3f8c9"
     "a3cc1780b5e5fa4cae050e989876625b"},
    {1024, 1024, 64,
     "0e10efdc945ebe7d7cf0073a902d9a5bc0d99566f7feaed86584c653b50f71ca8bfc501e3d26e0140588de50e9fb2b01"
     "99bfb41895d7e33386b2ccee46cf320e384eabb08cf416221d2288c58d343fa3ba66f4deedee933fa89a584deea32284"
     "11aeeb7f564bbbdb31d1fb61f2da95a7432bb5214e4a95eb160f9adf20a5e806"},
    {256, 256, 128, "180de106a70401ba38f2597c25cbefc736dfd88d90f2d3352e0eb255afb6db63"},
    {512, 512, 128,
     "91cca510c263c4ddd010530a33073309628631f308747e1bcbaa90e451cab92e5188087af4188773a332303e6667a7a2"
     "10856f742139000071f48e8ba2a5adb7"},
    {1024, 1024, 128,
     "1f3e02c46fb80a3fcd2dfbbc7c173800b40c60c2354af551189ebf433c3d85f9ff1803e6d920493179ed7ae7fce69c35"
     "81a5a2f82d3e0c7a295574d0cd7d217c484d2f6313d59a7718ead07d0729c24851d7e7d2491b902d489194e6b7d369db"
     "0ab7aa106f0ee0a39a42efc54f18d93776080985f907574f995ec6a37153a578"},
    {256, 256, 255, "424b91d7db32bfed58897d08b1cafca93a41fb8278b656d97e5cdb3782afd97e"},
    {512, 512, 255,
     "d49ea8f53a8af5f8b5174f1e7009b68977568d53d8bd259651a908e6ccc9c459cb131eced0d975063be22f680961ad65"
     "52ca4bbc9721355a985816b9a1dc6dae"},
    {1024, 1024, 255,
     "61d9ebb3117c23ff9988103ffd0fee5721e7c3db3c3bd45393ce0f9e86df059044efb527dae81ab3eef2f89cac987f5a"
     "7106fd4fff1c7ec8252fbcab4782a1e1d89645ee9c084e5533ac8780d7e98290b4ca9c0fd80b19e1116145b45537fa02"
     "c00ed2c819674c339062ba17a4943bd121a21027865c9f83b79aae0e7ea3ed19"},
    {256, 256, 256, "a088eac7a7256df7255eb5733779267b5dd7f864320bab3ab961da5bee23cb35"},
    {512, 512, 256,
     "a55cda09fc2dfb35cc20c1c58d8b00cc68f31d26d55385d8fc7ac2a4fccd45221fef7c1d18a900b75a2214ee6f07ef4e"
     "5d03a3e9d7294b1a5fa6e342eec00558"},
    {1024, 1024, 256,
     "842a53c99c12b0cf80cf69491be5e2f7515de8733b6ea9422dfd676665b5fa42ffb3a9c48c217777950848cecdb48f64"
     "0f81fb92bef6f88f7a85c1f7cd1446c9161c0afe8f25ae444f40d3680081c35aa43f640fd5fa3c3c030bcc06abac01d0"
     "98bcc984ebd8322712921e00b1ba07d6d01f26907050255ef2c8e24f716c52a5"},
    {256, 128, 1, "3f26759785938817fb4d30dcdb751c41"},
    {512, 128, 1, "b3bce84f1b111ee9da319ca07c6d1673"},
    {1024, 128, 1, "b6098fa93b8ec7347b54852241c9491a"},
    {256, 160, 1, "ecf0bd7d21a4d467f4125b75e3eec6cf85d51887"},
    {512, 160, 1, "9e7bfede1237d8ace2311671483b616a421833d5"},
    {1024, 160, 1, "7dd405c79b0bac804a71d41c44e2187a838de196"},
    {256, 224, 1, "369436ad568ae0a879e59ec85971262fc7776bfabb94e9ae1eb1bf37"},
    {512, 224, 1, "ddc31483165a151c8d240e6c0c4c47cf50a9e9379c6b578f5a01b8a4"},
    {1024, 224, 1, "06a054a739d1eec87fcfdf98f619e37f97ab933b40782cb89b3621d2"},
    {512, 256, 1, "3d95d5dc43b5a9bffa5f7f51187a5822113d1ff156704fba6607325e684b8ffa"},
    {1024, 256, 1, "035dae116e2d9ac902936abfb92042afc8c7ae806ba0ceffd3e42eb1d63a698b"},
    {256, 8, 1, "1a"},
    {512, 8, 1, "d7"},
    {1024, 8, 1, "19"},
    {256, 1, 1, "7b"},
    {512, 1, 1, "fc"},
    {1024, 1, 1, "ae"},
    {256, 200, 1, "c7436f263102fc94ba666711bf6f1794bf621059d2cff5c82c"},
    {512, 200, 1, "49c79f9547d6496b3145cdc188e62f021ab5d9125f6ab15c93"},
    {1024, 200, 1, "a2ab7d4288ae281e576505dc8f1e2a15a6a25e9dbb52ddf72d"},
    {256, 513, 1,
     "0c30ef27cfb0dbca4eaf539c73368bc707f5808ec01edadf25a86bf2bf07cb5949f3c7778ba153719b135fad65889870"
     "ef86863c041f7ffda349423a50a9b28d53"},
    {512, 513, 1,
     "ea16086b3443544229fa79da0181bafe22cdeafcd9f3b5a9c45366987736747fa4abe662cee8d2d7cfafe74550a80f00"
     "db30098299893129e2bc6e91a72fe68466"},
    {1024, 513, 1,
     "0c7dfd7a9760d533577fc8aa8b9338e29d205828f1a754744e3e5b7803462c39c3b9e89dbfa7951215cf1d220d50bb52"
     "aaac1f9e95ed3e65656a11a40243c55119"},
    {256, 256, 64, "66dfc3861ca37afa310174e48439b52a7fdddee242d235759aaf34bdc997ea77", 32},
    {256, 256, 3, "cfb0871290193d788df42e91418b0b23784a34882900f5ad7aadbbaaec5dff0b", 7},
    {512, 512, 128,
     "062d693e9f0e5e795231e579b000a0531d844ff14f179126371c269bf62cfe5cff5934017af1354ddb48d06aaa1547ca"
     "297169aa53c042f9cc741c9fc0de7747",
     64},
    {1024, 1024, 256,
     "aae359e72f3600415e0d4632f7baace4f770e3895027694fa115128f17f3e63165267902662309743d1de420e7562936"
     "696ba578b122f207c4f25723312c8fe90a69de0497484bdf8b0e8ab17acb59d3d095e523d08eabd2210bbdc059d4ff3f"
     "29ba77a055bd33006a85b96b1d2adfdd0be115b4fd528e895675f942b0bf805b",
     128},
};

TEST(skein, known_answers)
{
    for (const auto & answer : known_answers) {
        SCOPED_TRACE(testing::Message()
                     << "Skein-" << answer.state_bits << "-" << answer.output_bits << " of "
                     << answer.message_length << " bytes, key of " << answer.key_length);
        EXPECT_EQ(digest_for_state(answer.state_bits, answer.output_bits, countdown(answer.message_length),
                                   countdown(answer.key_length)),
                  answer.digest);
    }
}

TEST(skein, reference_names_give_the_same_digest)
{
    EXPECT_EQ(skein_256_256("\xFF"), "0b98dcd198ea0e50a7a244c444e25c23da30c10fc9a1f270a6637f1f34e67ed2");
}

TEST(skein, alias_digests_include_the_terminating_zero)
{
    using namespace std::string_view_literals;
    EXPECT_EQ(skein_256_256("abc\0"sv), "b6874dcb3d30155729cce243b8121be1a9bf3d7135ec2c7f09e016fbcbe7a853");
    EXPECT_EQ(skein_256_256("abc"sv), "258bdec343b9fde1639221a5ae0144a96e552e5288753c5fec76c05fc2fc1870");
    EXPECT_EQ(skein_256_256("\0"sv), "34e2b65bf0be667ca5deba82c37cb253eb9f8474f3426ba622a25219fd182433");
}

template <std::size_t Words> void expect_splits_change_nothing()
{
    const auto message = countdown(300);
    const auto whole = digest<Words>(8 * Words * 8, message);
    for (std::size_t step : {1, 3, 31, 32, 33, 64, 127, 128, 129}) {
        skein_context<Words> context;
        yvo::crypto::skein_init(&context, 8 * Words * 8);
        for (std::size_t at = 0; at < message.size(); at += step)
            yvo::crypto::skein_update(&context, message.data() + at, std::min(step, message.size() - at));
        yvo::crypto::skein_update(&context, message.data(), 0);
        std::vector<std::uint8_t> out(Words * 8);
        yvo::crypto::skein_final(&context, out.data());
        EXPECT_EQ(to_hex(out), whole) << "pieces of " << step << " bytes";
    }
}

TEST(skein, splitting_the_input_across_updates_changes_nothing)
{
    expect_splits_change_nothing<4>();
    expect_splits_change_nothing<8>();
    expect_splits_change_nothing<16>();
}

TEST(skein, final_pad_then_output_equals_final)
{
    const auto message = countdown(40);
    yvo::crypto::skein_256_context context;
    yvo::crypto::Skein_256_Init(&context, 256);
    yvo::crypto::Skein_256_Update(&context, message.data(), message.size());
    std::vector<std::uint8_t> chain(32), out(32);
    EXPECT_EQ(yvo::crypto::Skein_256_Final_Pad(&context, chain.data()), 0);
    EXPECT_EQ(yvo::crypto::Skein_256_Output(&context, out.data()), 0);
    EXPECT_EQ(to_hex(out), digest<4>(256, message));
}

TEST(skein, out_of_range_arguments_are_refused)
{
    yvo::crypto::skein_256_context context;
    std::uint8_t out[32];
    EXPECT_EQ(yvo::crypto::Skein_256_Init(&context, 0), yvo::crypto::skein_bad_hash_length);
    EXPECT_EQ(yvo::crypto::Skein1024_InitExt(nullptr, 1024, 0, nullptr, 0), yvo::crypto::skein_fail);
    EXPECT_EQ(yvo::crypto::Skein_256_InitExt(&context, 256, 0, nullptr, 5), yvo::crypto::skein_fail);
    ASSERT_EQ(yvo::crypto::Skein_256_Init(&context, 256), 0);
    EXPECT_EQ(yvo::crypto::Skein_256_Update(&context, nullptr, 3), yvo::crypto::skein_fail);
    EXPECT_EQ(yvo::crypto::Skein_256_Update(&context, nullptr, 0), 0);
    EXPECT_EQ(yvo::crypto::Skein_256_Final(&context, nullptr), yvo::crypto::skein_fail);
    EXPECT_EQ(yvo::crypto::Skein_256_Final(&context, out), 0);
}

} // namespace YVO_FILE_ID
