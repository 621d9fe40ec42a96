#include "network/codec_state.hpp"

#include <tbb/scalable_allocator.h>

#include <memory>

namespace yvo::protocol::detail {

void * tbb_malloc_for_zstd(void *, std::size_t size) noexcept
{
    return scalable_malloc(size);
}

void tbb_free_for_zstd(void *, void * address) noexcept
{
    scalable_free(address);
}

ZSTD_customMem get_tbb_custom_allocators() noexcept
{
    return ZSTD_customMem{&tbb_malloc_for_zstd, &tbb_free_for_zstd, nullptr};
}

namespace {

struct compression_context_release
{
    void operator()(ZSTD_CCtx * context) const noexcept { ZSTD_freeCCtx(context); }
};

struct decompression_context_release
{
    void operator()(ZSTD_DCtx * context) const noexcept { ZSTD_freeDCtx(context); }
};

} // namespace

ZSTD_CCtx * zstd_compression_context() noexcept
{
    thread_local std::unique_ptr<ZSTD_CCtx, compression_context_release> context;
    if (!context) context.reset(ZSTD_createCCtx_advanced(get_tbb_custom_allocators()));
    return context.get();
}

ZSTD_DCtx * zstd_decompression_context() noexcept
{
    thread_local std::unique_ptr<ZSTD_DCtx, decompression_context_release> context;
    if (!context) context.reset(ZSTD_createDCtx_advanced(get_tbb_custom_allocators()));
    return context.get();
}

// A zeroed stream is a valid, empty one.
LZ4_stream_t & lz4_compression_stream() noexcept
{
    thread_local LZ4_stream_t stream{};
    return stream;
}

LZ4_streamDecode_t & lz4_decode_stream() noexcept
{
    thread_local LZ4_streamDecode_t stream{};
    return stream;
}

} // namespace yvo::protocol::detail
