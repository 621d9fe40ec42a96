#include "query/runner/runner.hpp"

#include "query/finalize/finalize_results.hpp"
#include "query/finalize/raw_row_publication.hpp"
#include "query/finalize/table_lookup_stage.hpp"

namespace yvo::query {

const finalization_stages & library_finalization_stages() noexcept
{
    static constexpr finalization_stages stages{&apply_table_lookups, &finalize_results};
    return stages;
}

yvo_query_result_t * publish_result(client::node_client_base & handle,
                                    std::unique_ptr<row_results_api> published)
{
    if (!published) return nullptr;
    yvo_query_result_t * table = published->table.get();
    handle.objects().track(table, any_unique_ptr{std::move(published)}, query_result_label);
    return table;
}

yvo_error_t runner::run(const find_request & request)
{
    return prepare_prerequest(handle_, request, prerequest);
}

bool runner::take_built_rows(row_results & results)
{
    if (!intermediate_results.built_rows) return false;
    results = std::move(*intermediate_results.built_rows);
    intermediate_results.built_rows.reset();
    return true;
}

yvo_error_t runner::make_final_results(row_results & results)
{
    if (take_built_rows(results)) return yvo_e_ok;
    const yvo_error_t looked_up =
        stages_.apply_table_lookups(intermediate_results, handle_, prerequest.token);
    if (client::is_failure(looked_up)) {
        results = make_empty_result(error_text());
        return looked_up;
    }
    // The library's own finalization of a plain SELECT only reads raw
    // columns: the rows are written from the raw rows at once. Stages a
    // caller gives run as given.
    if (&stages_ == &library_finalization_stages() && publishes_raw_rows(intermediate_results, handle_)) {
        results = make_raw_row_results(prerequest, intermediate_results);
        return yvo_e_ok;
    }
    auto columns = stages_.finalize_results(intermediate_results, handle_, prerequest.token);
    if (!columns) {
        results = make_empty_result(error_text());
        return columns.error();
    }
    results = make_row_results(prerequest, intermediate_results, *columns, output_time_zone(handle_));
    return yvo_e_ok;
}

yvo_error_t runner::make_final_results(row_results & results, yvo_error_t code)
{
    if (take_built_rows(results)) return code;
    if (code == yvo_e_partial_failure) {
        (void)make_final_results(results);
        return yvo_e_partial_failure;
    }
    if (client::is_failure(code)) {
        results = make_empty_result(error_text());
        return code;
    }
    return make_final_results(results);
}

std::pair<std::unique_ptr<row_results_api>, yvo_error_t> runner::export_results()
{
    row_results rows;
    const yvo_error_t code = make_final_results(rows);
    return {make_api_result(std::move(rows)), code};
}

yvo_error_t runner::export_results(yvo_query_result_t ** out, yvo_error_t code)
{
    std::unique_ptr<row_results_api> published;
    yvo_error_t result = code;
    if (client::is_failure(code))
        published = make_api_result(make_empty_result(error_text()));
    else
        std::tie(published, result) = export_results();
    if (yvo_query_result_t * table = publish_result(handle_, std::move(published))) *out = table;
    return result;
}

void runner::export_results(client::aliases_list & list)
{
    list = client::aliases_list{};
    (void)list.add_unsorted(prerequest.found_entries.tables);
    list.update_pointers();
}

} // namespace yvo::query
