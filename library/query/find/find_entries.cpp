#include "query/find/find_entries.hpp"

#include "errors/error_string.hpp"
#include "log/emit.hpp"
#include "query/find/execute_find.hpp"
#include "serialization/kernel/search_result.hpp"

#include <algorithm>

namespace yvo::query {

void normalize_request_element(find_request::element & element)
{
    find_request::tag * tag = std::get_if<find_request::tag>(&element);
    if (auto * negated = std::get_if<find_request::negation<find_request::tag>>(&element))
        tag = &negated->negated_criterion;
    if (tag == nullptr || tag->parts.size() < 2) return;
    decltype(tag->parts) joined;
    for (auto & part : tag->parts) {
        auto * text = std::get_if<std::string>(&part);
        if (text != nullptr && !joined.empty() && std::holds_alternative<std::string>(joined.back()))
            std::get<std::string>(joined.back()) += *text;
        else
            joined.push_back(std::move(part));
    }
    tag->parts = std::move(joined);
}

tl::expected<find_results, yvo_error_t> find_entries_base::process_request(find_request & request)
{
    for (auto & element : request.criteria)
        normalize_request_element(element);
    const auto qualified = [](const find_request::element & element) {
        const find_request::tag * tag = std::get_if<find_request::tag>(&element);
        if (const auto * negated = std::get_if<find_request::negation<find_request::tag>>(&element))
            tag = &negated->negated_criterion;
        return tag != nullptr && std::ranges::any_of(tag->parts, [](const auto & part) {
                   return std::holds_alternative<identifier>(part);
               });
    };
    if (std::ranges::any_of(request.criteria, qualified)) {
        prepared_.errors.append_error("FIND request with unexpected $table qualifier");
        return tl::unexpected{yvo_e_invalid_query};
    }
    auto results = execute_find(request, client_, prepared_);
    if (!results) {
        log::emit(log::level::error, "find failed: {}", client::error_string(results.error()));
        return results;
    }
    std::sort(results->entries.begin(), results->entries.end());
    return results;
}

yvo_error_t find_entries_base::execute_and_transform(
    const std::function<void(find_request &, find_results &)> & transform)
{
    for (const auto & request : requests_) {
        find_request copy = request;
        auto results = process_request(copy);
        if (!results) return results.error();
        transform(copy, *results);
    }
    return yvo_e_ok;
}

yvo_error_t process_find_request::execute()
{
    return base_.execute_and_transform([this](find_request &, find_results & results) {
        merge_results(prepared_.found_entries.tables, results.entries);
    });
}

} // namespace yvo::query
