#include "compression/compressor.hpp"

#include "compression/lz4_block.hpp"
#include "compression/varint.hpp"

#include <algorithm>
#include <cstring>
#include <optional>

namespace yvo::compression {

namespace {

constexpr std::uint8_t magic[2] = {0x42, 0x42}; // "BB"
constexpr std::size_t header_size = 6;
constexpr std::size_t min_compressed_input = 64;
constexpr std::uint32_t max_expanded_size = 0x7DFFFFFF;

// The expanded size of a legacy blob; nothing for a raw one.
std::optional<std::uint32_t> legacy_size(slice blob) noexcept
{
    if (blob.size() < header_size || std::memcmp(blob.data(), magic, sizeof magic) != 0) return std::nullopt;
    std::uint32_t size = 0;
    std::memcpy(&size, blob.data() + 2, sizeof size);
    if (size == 0 || size > max_expanded_size) return std::nullopt;
    return size;
}

} // namespace

std::size_t data_decompressor::get_expanded_size(slice blob) noexcept
{
    return legacy_size(blob).value_or(blob.size());
}

void data_decompressor::uncompress()
{
    output = input;
    const auto size = legacy_size(input);
    if (!size) return;
    const std::span<const std::uint8_t> block{input.data() + header_size, input.size() - header_size};
    // A size the block cannot inflate to fails like a bad block, without
    // allocating for it first.
    if (*size > detail::lz4_max_expansion(block.size())) {
        storage.reset();
        return;
    }
    storage = std::make_shared<buffer>(*size);
    if (detail::lz4_decompress_exact(block, storage->data(), *size)) {
        storage.reset();
        return;
    }
    output = storage->view();
}

namespace obsolete {

void data_compressor::compress()
{
    output = input;
    const std::size_t n = input.size();
    if (enabled == 0 || n < min_compressed_input || n > max_expanded_size) return;
    storage = std::make_shared<buffer>(n + n / 255 + 22);
    std::uint8_t * blob = storage->data();
    std::memcpy(blob, magic, sizeof magic);
    detail::write_u32(blob + 2, static_cast<std::uint32_t>(n));
    const std::size_t packed =
        detail::lz4_compress(input.data(), n, blob + header_size, detail::lz4_bound(n));
    if (packed == 0 || packed >= n) {
        storage.reset();
        return;
    }
    storage->resize(packed + header_size);
    output = storage->view();
}

} // namespace obsolete

} // namespace yvo::compression

namespace yvo::kernel::detail {

bool buffer_equal(slice a, slice b) noexcept
{
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

bool buffer_less(slice a, slice b) noexcept
{
    const std::size_t common = std::min(a.size(), b.size());
    return common != 0 && std::memcmp(a.data(), b.data(), common) < 0;
}

bool decompressed_equal(slice a, slice b)
{
    using compression::data_decompressor;
    if (data_decompressor::get_expanded_size(a) != data_decompressor::get_expanded_size(b)) return false;
    data_decompressor left{a, {}, {}};
    data_decompressor right{b, {}, {}};
    left.uncompress();
    right.uncompress();
    return buffer_equal(left.output, right.output);
}

} // namespace yvo::kernel::detail
