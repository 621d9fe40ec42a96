#pragma once

#include "client/handle/node_client_base.hpp"
#include "client/readers/object_validity.hpp"

#include <yvo/error.h>

namespace yvo::api {

// The quiet check of a reader before any frame: a bad reader or handle is
// reported without touching any last error.
template <typename Reader, typename Handed> yvo_error_t precheck_reader(const Handed * reader) noexcept
{
    if (reader == nullptr) return yvo_e_invalid_argument;
    const auto * object = static_cast<const Reader *>(reader);
    if (object->validity != client::live_object) return yvo_e_invalid_argument;
    if (!client::node_client_base::valid(object->handle())) return yvo_e_invalid_handle;
    return yvo_e_ok;
}

} // namespace yvo::api
