#include "node/carrier_answers.hpp"

#include <boost/asio/buffer.hpp>

namespace yvo::test_node {

namespace {

chord::chord_carrier_reply answer_one(entry_service & entries, const chord::chord_carrier_request & request,
                                      std::string & content)
{
    auto reply = entries.answer(request, content);
    if (!content.empty()) reply.result.content_buffers.push_back(boost::asio::buffer(content));
    return reply;
}

} // namespace

bool answer_carriers(entry_service & entries, const chord::chord_message & request,
                     chord::chord_message & reply, std::vector<std::string> & contents)
{
    contents.clear();
    if (const auto * single = std::get_if<chord::chord_carrier_request>(&request)) {
        contents.resize(1);
        reply = answer_one(entries, *single, contents.front());
        return true;
    }
    const auto * batch = std::get_if<std::vector<chord::chord_carrier_request>>(&request);
    if (batch == nullptr) return false;
    // Sized once: the replies view the strings in place.
    contents.resize(batch->size());
    std::vector<chord::chord_carrier_reply> replies;
    replies.reserve(batch->size());
    for (std::size_t i = 0; i < batch->size(); ++i)
        replies.push_back(answer_one(entries, (*batch)[i], contents[i]));
    reply = std::move(replies);
    return true;
}

void drop_last_reply(chord::chord_message & reply)
{
    if (auto * replies = std::get_if<std::vector<chord::chord_carrier_reply>>(&reply);
        replies && !replies->empty())
        replies->pop_back();
}

} // namespace yvo::test_node
