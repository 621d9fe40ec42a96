#pragma once

#include "client/node_admin/node_documents.hpp"
#include "client/requests/hand_out_text.hpp"
#include "client/requests/objects_tracker.hpp"
#include "client/requests/reply_analysis.hpp"
#include "errors/error_detail.hpp"
#include "errors/map_error.hpp"
#include "serialization/protocol/result.hpp"

#include <cstddef>
#include <cstdint>
#include <string>

namespace yvo::client {

// The fields of a result that follow its content; the status call keeps them
// but reads nothing from them.
struct reply_header
{
    std::uint64_t value = 0;
    yvo::uuid uuid;
};

// Turns the result of a document request into the document's JSON text,
// handed to the caller through `text` and `length` and owned by `objects`
// under the text's address. On failure the outputs are left untouched and
// nothing is tracked.
template <typename Document, typename Tracker> struct node_treat_json_get_reply
{
    Tracker & tracker;
    reply_header & header;
    objects_tracker & objects;
    const char ** text;
    std::size_t * length;

    error_detail operator()(const protocol::result & result) const
    {
        // Measurements are kept whatever the outcome.
        record_profile(tracker, result);
        header.value = result.value;
        header.uuid = result.uuid;
        if (result.error.failed()) return {result.error, map_error(result.error, yvo_e_origin_system_remote)};

        const yvo::slice content{result.content.data(), result.content.size()};
        auto [error, document] = document_from_content(content);
        if (error) return {error, map_error(error, yvo_e_origin_system_local)};

        hand_out_text(objects, std::move(document), label, text, length);
        return {};
    }

  private:
    static std::pair<boost::system::error_code, std::string> document_from_content(yvo::slice content)
    {
        static_assert(std::is_same_v<Document, statistics::statistics_snapshot>,
                      "the status snapshot is the one document read this way");
        return status_document_from_content(content);
    }

    static constexpr const char * label = "JSON status";
};

} // namespace yvo::client
