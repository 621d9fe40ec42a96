#pragma once

#include "api/handed_objects.hpp"
#include "client/handle/node_client_base.hpp"
#include "client/readers/object_validity.hpp"

#include <yvo/error.h>

#include <cstdint>
#include <string_view>

namespace yvo::api {

template <typename Reader> struct checked_reader
{
    yvo_error_t code;
    Reader * reader;
};

namespace detail {

// The reader a thread found last under a token, and the trackers'
// generation read before that lookup.
template <typename Reader> struct last_found_reader
{
    const void * token = nullptr;
    std::string_view label;
    Reader * reader = nullptr;
    std::uint64_t generation = 0;
};

} // namespace detail

// The check of a reader before any frame: the reader is looked up in the
// objects of the handle that handed it out, then its validity word and its
// handle's are read, on memory that is still theirs. A reader that is NULL
// or not one of ours gives yvo_e_invalid_argument with no last error
// anywhere; one that its live handle no longer holds (released) gives the
// same code and says so in that handle's last error, under `function`.
//
// A walk calls a function per row and per cell on one reader: the thread
// keeps the reader it found last, which its token still names while no key
// was forgotten and no handle closed anywhere since (the trackers'
// generation), so those calls skip the locked lookups.
template <typename Reader>
checked_reader<Reader> precheck_reader(const void * token, std::string_view function,
                                       std::string_view label) noexcept
{
    thread_local detail::last_found_reader<Reader> last;
    const std::uint64_t generation = client::objects_tracker::generation();
    if (token != nullptr && token == last.token && generation == last.generation && label == last.label &&
        last.reader->validity == client::live_object &&
        client::node_client_base::valid(last.reader->handle()))
        return {yvo_e_ok, last.reader};
    auto found = find_handed_out(token, label);
    if (found.code != yvo_e_ok) {
        if (found.owner != nullptr) report_refusal(function, *found.owner, found.code, found.refusal);
        return {found.code, nullptr};
    }
    auto * reader = static_cast<Reader *>(found.object);
    if (reader->validity != client::live_object) return {yvo_e_invalid_argument, nullptr};
    if (!client::node_client_base::valid(reader->handle())) return {yvo_e_invalid_handle, nullptr};
    last = {token, label, reader, generation};
    return {yvo_e_ok, reader};
}

} // namespace yvo::api
