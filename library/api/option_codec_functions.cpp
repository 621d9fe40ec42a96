#include "api/option_frame.hpp"
#include "api/option_refusal.hpp"

#include <yvo/options.h>

using yvo::api::say_why_refused;
using yvo::api::set_option;
using yvo::client::node_client_base;

extern "C" {

yvo_error_t yvo_option_set_compression(yvo_handle_t handle, yvo_compression_t compression)
{
    return set_option(handle, "yvo_option_set_compression", [&](node_client_base & c) {
        const auto value = static_cast<int>(compression);
        const yvo_error_t code = say_why_refused(
            c.set_compression(compression), yvo_e_invalid_argument,
            "Compression {} is none of yvo_comp_none (0), yvo_comp_fast (1) and yvo_comp_balanced "
            "(3).",
            value);
        return say_why_refused(code, yvo_e_not_implemented,
                               "Compression {} is not available: yvo_comp_none (0), yvo_comp_fast (1) and "
                               "yvo_comp_balanced (3) are.",
                               value);
    });
}

yvo_error_t yvo_option_set_encryption(yvo_handle_t handle, yvo_encryption_t encryption)
{
    return set_option(handle, "yvo_option_set_encryption", [&](node_client_base & c) {
        const auto value = static_cast<int>(encryption);
        const yvo_error_t code =
            say_why_refused(c.set_encryption(encryption), yvo_e_not_implemented,
                            "yvo_crypt_aes_gcm_256 is not available: yvo_crypt_aegis_256 (2) enciphers the "
                            "session.");
        return say_why_refused(code, yvo_e_invalid_argument,
                               "Encryption {} is none of yvo_crypt_none (0) and yvo_crypt_aegis_256 (2).",
                               value);
    });
}

yvo_error_t yvo_option_set_parquet_compression(yvo_handle_t handle, yvo_parquet_compression_t compression)
{
    return set_option(handle, "yvo_option_set_parquet_compression", [&](node_client_base & c) {
        return say_why_refused(c.set_parquet_compression(compression), yvo_e_invalid_argument,
                               "Parquet compression {} is none of yvo_parquet_comp_snappy (0) to "
                               "yvo_parquet_comp_none (5).",
                               static_cast<int>(compression));
    });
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
