#pragma once

// The codecs of stored column vectors. Each owns one dispatch table, built
// and filled once per process on first use (a concurrent first use waits for
// it); afterwards decodes only read it. The identifier on the wire alone
// selects the decoder: the compressor in a codec's type names what the
// writer uses and plays no part in reading.

#include "serialization/persisted_column_decoder.hpp"

namespace yvo::serialization {

namespace detail {

// `Owner` tells the tables of the codecs apart.
template <typename Owner, typename Vector> struct stored_vector_codec
{
    static boost::system::error_code decode(read_view & input, Vector & target)
    {
        return compression::decode_stored_vector(dispatch(), input, target);
    }

  private:
    static const compression::decompression_dispatcher<Vector> & dispatch()
    {
        static compression::decompression_dispatcher<Vector> g_dispatch;
        [[maybe_unused]] static const bool g_dispatch_initializer =
            !compression::register_decoders(g_dispatch);
        return g_dispatch;
    }
};

} // namespace detail

template <typename Compressor, typename Vector>
struct container_compression_codec
    : detail::stored_vector_codec<container_compression_codec<Compressor, Vector>, Vector>
{
};

template <typename Vector, typename Compressor>
struct fallback_compression_codec
    : detail::stored_vector_codec<fallback_compression_codec<Vector, Compressor>, Vector>
{
};

} // namespace yvo::serialization
