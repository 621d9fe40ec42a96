#pragma once

// Each thread that frames or reads messages keeps its own LZ4 streams and zstd
// contexts, reused for every message: the event loop runs several threads that
// compress at once, and making a context per message would cost more than
// compressing a small one.

#include <lz4.h>
// The custom-allocator interface of zstd is in its advanced section.
#ifndef ZSTD_STATIC_LINKING_ONLY
#define ZSTD_STATIC_LINKING_ONLY
#endif
#include <zstd.h>

#include <cstddef>

namespace yvo::protocol::detail {

// zstd's memory hooks on the scalable allocator.
void * tbb_malloc_for_zstd(void * opaque, std::size_t size) noexcept;
void tbb_free_for_zstd(void * opaque, void * address) noexcept;
ZSTD_customMem get_tbb_custom_allocators() noexcept;

// This thread's contexts, created on first use and freed when the thread
// ends; null when one cannot be created.
ZSTD_CCtx * zstd_compression_context() noexcept;
ZSTD_DCtx * zstd_decompression_context() noexcept;

LZ4_stream_t & lz4_compression_stream() noexcept;
LZ4_streamDecode_t & lz4_decode_stream() noexcept;

} // namespace yvo::protocol::detail
