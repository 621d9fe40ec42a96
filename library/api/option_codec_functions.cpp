#include "api/option_frame.hpp"

#include <yvo/options.h>

using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_compression(yvo_handle_t handle, yvo_compression_t compression)
{
    return set_option(handle, "yvo_option_set_compression",
                      [&](node_client_base & c) { return c.set_compression(compression); });
}

yvo_error_t yvo_option_set_encryption(yvo_handle_t handle, yvo_encryption_t encryption)
{
    return set_option(handle, "yvo_option_set_encryption",
                      [&](node_client_base & c) { return c.set_encryption(encryption); });
}

yvo_error_t yvo_option_set_parquet_compression(yvo_handle_t handle, yvo_parquet_compression_t compression)
{
    return set_option(handle, "yvo_option_set_parquet_compression",
                      [&](node_client_base & c) { return c.set_parquet_compression(compression); });
}

yvo_error_t yvo_option_set_parquet_compression_level(yvo_handle_t handle,
                                                     yvo_parquet_compression_t compression, int level)
{
    return set_option(handle, "yvo_option_set_parquet_compression_level", [&](node_client_base & c) {
        return c.set_parquet_compression_level(compression, level);
    });
}

yvo_error_t yvo_option_get_parquet_compression(yvo_handle_t handle, yvo_parquet_compression_t * compression,
                                               int * level)
{
    return yvo::api::with_handle(handle, "yvo_option_get_parquet_compression", [&](node_client_base & c) {
        const auto codec_out = yvo::api::validate_out_param(compression, "compression", 0);
        const auto level_out = yvo::api::validate_out_param(level, "compression level", 0);
        const auto [codec, codec_level] = c.get_parquet_compression();
        codec_out.set(static_cast<yvo_parquet_compression_t>(codec));
        level_out.set(codec_level);
        return yvo_e_ok;
    });
}

} // extern "C"
