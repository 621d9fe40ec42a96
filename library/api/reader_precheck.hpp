#pragma once

#include "api/handed_objects.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/object_validity.hpp"

#include <yvo/error.h>

#include <string_view>

namespace yvo::api {

template <typename Reader> struct checked_reader
{
    yvo_error_t code;
    Reader * reader;
};

// The check of a reader before any frame: the reader is looked up in the
// objects of the handle that handed it out, then its validity word and its
// handle's are read, on memory that is still theirs. A reader that is NULL
// or not one of ours gives yvo_e_invalid_argument with no last error
// anywhere; one that its live handle no longer holds (released) gives the
// same code and says so in that handle's last error, under `function`.
template <typename Reader>
checked_reader<Reader> precheck_reader(const void * token, std::string_view function,
                                       std::string_view label) noexcept
{
    auto found = find_handed_out(token, label);
    if (found.code != yvo_e_ok) {
        if (found.owner != nullptr) report_refusal(function, *found.owner, found.code, found.refusal);
        return {found.code, nullptr};
    }
    auto * reader = static_cast<Reader *>(found.object);
    if (reader->validity != client::live_object) return {yvo_e_invalid_argument, nullptr};
    if (!client::node_client_base::valid(reader->handle())) return {yvo_e_invalid_handle, nullptr};
    return {yvo_e_ok, reader};
}

} // namespace yvo::api
