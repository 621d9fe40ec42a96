#pragma once

// The AEGIS-256 state machine, written once over a 128-bit block type that
// supplies load, store, xor, and, and one AES encryption round:
//
//   struct Block {
//       static Block load(const unsigned char *);
//       void store(unsigned char *) const;
//       friend Block operator^(Block, Block);
//       friend Block operator&(Block, Block);
//       static Block aes_round(Block in, Block round_key); // SubBytes, ShiftRows, MixColumns, xor key
//   };
//
// Each implementation instantiates it in its own file, compiled for its own
// instructions.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace yvo::crypto::detail {

inline constexpr unsigned char aegis_c0[16] = {0x00, 0x01, 0x01, 0x02, 0x03, 0x05, 0x08, 0x0d,
                                               0x15, 0x22, 0x37, 0x59, 0x90, 0xe9, 0x79, 0x62};
inline constexpr unsigned char aegis_c1[16] = {0xdb, 0x3d, 0x18, 0x55, 0x6d, 0xc2, 0x2f, 0xf1,
                                               0x20, 0x11, 0x31, 0x42, 0x73, 0xb5, 0x28, 0xdd};

template <typename Block> class aegis256_engine
{
  public:
    static constexpr std::size_t tag_bytes = 32;

    aegis256_engine(const unsigned char * key, const unsigned char * nonce) noexcept
    {
        const Block k0 = Block::load(key);
        const Block k1 = Block::load(key + 16);
        const Block n0 = Block::load(nonce);
        const Block n1 = Block::load(nonce + 16);
        const Block c0 = Block::load(aegis_c0);
        const Block c1 = Block::load(aegis_c1);
        s_[0] = k0 ^ n0;
        s_[1] = k1 ^ n1;
        s_[2] = c1;
        s_[3] = c0;
        s_[4] = k0 ^ c0;
        s_[5] = k1 ^ c1;
        const Block k0n0 = k0 ^ n0;
        const Block k1n1 = k1 ^ n1;
        for (int round = 0; round < 4; ++round) {
            update(k0);
            update(k1);
            update(k0n0);
            update(k1n1);
        }
    }

    void absorb(const unsigned char * ad, std::size_t size) noexcept
    {
        std::size_t done = 0;
        for (; done + 16 <= size; done += 16)
            update(Block::load(ad + done));
        if (done < size) update(Block::load(padded(ad + done, size - done).bytes));
    }

    // out may equal in.
    void encrypt(unsigned char * out, const unsigned char * in, std::size_t size) noexcept
    {
        std::size_t done = 0;
        for (; done + 16 <= size; done += 16) {
            const Block plain = Block::load(in + done);
            (plain ^ keystream()).store(out + done);
            update(plain);
        }
        if (done < size) {
            const std::size_t rest = size - done;
            const Block plain = Block::load(padded(in + done, rest).bytes);
            block_bytes cipher;
            (plain ^ keystream()).store(cipher.bytes);
            std::memcpy(out + done, cipher.bytes, rest);
            update(plain);
        }
    }

    // out may equal in.
    void decrypt(unsigned char * out, const unsigned char * in, std::size_t size) noexcept
    {
        std::size_t done = 0;
        for (; done + 16 <= size; done += 16) {
            const Block plain = Block::load(in + done) ^ keystream();
            plain.store(out + done);
            update(plain);
        }
        if (done < size) {
            const std::size_t rest = size - done;
            block_bytes plain;
            (Block::load(padded(in + done, rest).bytes) ^ keystream()).store(plain.bytes);
            std::memset(plain.bytes + rest, 0, 16 - rest);
            std::memcpy(out + done, plain.bytes, rest);
            update(Block::load(plain.bytes));
        }
    }

    void finalize(unsigned char * tag, std::uint64_t ad_size, std::uint64_t message_size) noexcept
    {
        block_bytes sizes;
        store_le64(sizes.bytes, ad_size << 3);
        store_le64(sizes.bytes + 8, message_size << 3);
        const Block t = s_[3] ^ Block::load(sizes.bytes);
        for (int round = 0; round < 7; ++round)
            update(t);
        (s_[0] ^ s_[1] ^ s_[2]).store(tag);
        (s_[3] ^ s_[4] ^ s_[5]).store(tag + 16);
    }

  private:
    struct block_bytes
    {
        alignas(16) unsigned char bytes[16] = {};
    };

    static block_bytes padded(const unsigned char * bytes, std::size_t size) noexcept
    {
        block_bytes block;
        std::memcpy(block.bytes, bytes, size);
        return block;
    }

    static void store_le64(unsigned char * out, std::uint64_t value) noexcept
    {
        for (int k = 0; k < 8; ++k)
            out[k] = static_cast<unsigned char>(value >> (8 * k));
    }

    Block keystream() const noexcept { return s_[1] ^ s_[4] ^ s_[5] ^ (s_[2] & s_[3]); }

    void update(Block message) noexcept
    {
        const Block last = s_[5];
        s_[5] = Block::aes_round(s_[4], s_[5]);
        s_[4] = Block::aes_round(s_[3], s_[4]);
        s_[3] = Block::aes_round(s_[2], s_[3]);
        s_[2] = Block::aes_round(s_[1], s_[2]);
        s_[1] = Block::aes_round(s_[0], s_[1]);
        s_[0] = Block::aes_round(last, s_[0] ^ message);
    }

    Block s_[6];
};

// One pass over a message: enciphers (or deciphers) `size` bytes of `in` into
// `out` and writes the tag computed over the plaintext into `tag`.
using aegis256_pass = void (*)(unsigned char * out, unsigned char * tag, const unsigned char * in,
                               std::size_t size, const unsigned char * ad, std::size_t adlen,
                               const unsigned char * npub, const unsigned char * k) noexcept;

// The two passes every implementation provides, with the sizes already checked.
struct aegis256_functions
{
    aegis256_pass encrypt;
    aegis256_pass decrypt;
};

template <typename Block, bool Encrypt>
void aegis256_run(unsigned char * out, unsigned char * tag, const unsigned char * in, std::size_t size,
                  const unsigned char * ad, std::size_t adlen, const unsigned char * npub,
                  const unsigned char * k) noexcept
{
    aegis256_engine<Block> engine{k, npub};
    engine.absorb(ad, adlen);
    if constexpr (Encrypt)
        engine.encrypt(out, in, size);
    else
        engine.decrypt(out, in, size);
    engine.finalize(tag, adlen, size);
}

template <typename Block> constexpr aegis256_functions make_aegis256_functions() noexcept
{
    return {&aegis256_run<Block, true>, &aegis256_run<Block, false>};
}

extern const aegis256_functions portable_aegis256;
extern const aegis256_functions aes_ni_aegis256;

} // namespace yvo::crypto::detail
