#include "query_results/columns/column_json_index.hpp"

#include "query_results/columns/column_building.hpp"
#include "util/json/text.hpp"

#include <boost/json.hpp>

#include <cstdint>

namespace yvo::query {
namespace {

// The selected value, or null when the path cannot be followed.
const boost::json::value * follow(const boost::json::value & document, const json_path & path)
{
    const boost::json::value * at = &document;
    for (const auto & step : path) {
        if (const auto * key = std::get_if<std::string>(&step)) {
            const auto * object = at->if_object();
            if (object == nullptr) return nullptr;
            const auto found = object->find(*key);
            if (found == object->end()) return nullptr;
            at = &found->value();
        } else {
            const auto * array = at->if_array();
            const auto index =
                static_cast<std::uint64_t>(static_cast<std::int64_t>(std::get<std::int32_t>(step)));
            if (array == nullptr || index >= array->size()) return nullptr;
            at = &(*array)[index];
        }
    }
    return at;
}

shared_buffer select(const shared_buffer & text, const json_path & path)
{
    try {
        const slice bytes = text_contribution(text);
        boost::json::value document;
        if (yvo::json::parse(bytes.as_string_view(), document).first) return make_empty_text();
        const auto * selected = follow(document, path);
        if (selected == nullptr) return make_empty_text();
        return yvo::json::generate_string_as_buffer(*selected);
    } catch (const std::exception &) {
        return make_empty_text();
    }
}

} // namespace

std::shared_ptr<timestamped_column> apply_json_index(const std::shared_ptr<timestamped_column> & operand,
                                                     const json_path & path)
{
    const auto column = column_or_empty(operand);
    auto result = make_result_column(yvo_query_result_string);
    auto & out = std::get<yvo::detail::result_column_storage<shared_buffer>>(result->storage);
    if (column->value_type != yvo_query_result_string) {
        std::visit(
            [&out](const auto & in) {
                out.reserve(in.size());
                for (const auto & ts : in.timestamps)
                    out.push_back(ts, make_empty_text());
            },
            column->storage);
        return result;
    }
    const auto & in = std::get<yvo::detail::result_column_storage<shared_buffer>>(column->storage);
    out.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        const auto & text = in.values[i];
        if (!text || text->data() == nullptr || text->empty())
            out.push_back(in.timestamps[i], text);
        else
            out.push_back(in.timestamps[i], select(text, path));
    }
    return result;
}

} // namespace yvo::query
