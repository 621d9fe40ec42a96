#include "row_columns.hpp"

namespace soak_load {

row_columns::row_columns(std::int64_t w, std::int64_t first, std::int64_t count, std::int64_t op)
{
    for (std::int64_t k = first; k < first + count; ++k) {
        const std::int64_t ns = row_time_ns(w, k);
        times_.push_back({ns / 1'000'000'000, ns % 1'000'000'000});
        writers_.push_back(w);
        numbers_.push_back(k);
        calls_.push_back(op);
        values_.push_back(row_value(w, k));
        texts_.push_back(row_text(w, k));
    }
    for (const std::string & text : texts_)
        text_cells_.push_back({text.data(), text.size()});
    columns_ = {{{"w", yvo_ts_column_int64, writers_.data()},
                 {"k", yvo_ts_column_int64, numbers_.data()},
                 {"op", yvo_ts_column_int64, calls_.data()},
                 {"v", yvo_ts_column_double, values_.data()},
                 {"s", yvo_ts_column_string, text_cells_.data()}}};
}

yvo_exp_batch_push_table_t row_columns::table(const char * name) const
{
    yvo_exp_batch_push_table_t table{};
    table.name = name;
    table.data.row_count = times_.size();
    table.data.column_count = columns_.size();
    table.data.timestamps = times_.data();
    table.data.columns = columns_.data();
    return table;
}

} // namespace soak_load
