#pragma once

// One interpolator per INTERPOLATE method. Each gives the value of a point at
// time t that lies strictly between a previous known point (prev_t, a) and a
// next one (next_t, b). The first three look only at those two points; the
// last two evaluate a curve built once through every distinct known
// timestamp of the column, so that their value depends on t alone.
//
// Curves are built on an axis, exact to the nanosecond, whose origin is the
// first point of the curve. A curve that cannot be built, or that is asked for a value outside
// its points, throws api_error_exception(yvo_e_invalid_argument).

#include "language/parse/join_keywords.hpp"
#include "query_results/fill/interpolation_points.hpp"
#include "query_results/fill/interpolation_values.hpp"
#include "time/timespec.hpp"

#include <cstddef>
#include <memory>
#include <vector>

namespace yvo::query {

struct constant_interpolator
{
    double operator()(const yvo::timespec &, double a, const yvo::timespec &, double,
                      const yvo::timespec &) const noexcept
    {
        return a;
    }
};

struct linear_interpolator
{
    double operator()(const yvo::timespec & prev_t, double a, const yvo::timespec & next_t, double b,
                      const yvo::timespec & t) const noexcept
    {
        return blend(a, b, fraction_between(prev_t, next_t, t));
    }
};

struct logarithmic_interpolator
{
    double operator()(const yvo::timespec & prev_t, double a, const yvo::timespec & next_t, double b,
                      const yvo::timespec & t) const noexcept
    {
        return logarithmic_blend(a, b, fraction_between(prev_t, next_t, t));
    }
};

// A curve through points (x, y), x strictly increasing.
class interpolation_curve
{
  public:
    virtual ~interpolation_curve() = default;
    virtual double at(double x) const = 0;
};

// The cubic Hermite spline: at every inner point the slope of the chord
// through its two neighbours, at both ends the chord from the first point to
// the last. Refuses fewer than two points and abscissas that do not increase.
std::shared_ptr<const interpolation_curve> make_hermite_curve(std::vector<double> && x,
                                                              std::vector<double> && y);

// The barycentric rational interpolant of order min(3, points - 1). Refuses
// two abscissas that are equal within one stencil, and unordered ones.
std::shared_ptr<const interpolation_curve> make_barycentric_curve(std::vector<double> && x,
                                                                  std::vector<double> && y);

namespace detail {

// Converts every standard failure of a build into the one error code of an
// interpolator that cannot be built.
[[noreturn]] void throw_unbuildable_interpolator();

inline double as_ordinate(double v) noexcept
{
    return v;
}

inline double as_ordinate(std::int64_t v) noexcept
{
    return static_cast<double>(v);
}

// Gathers the curve points of a column: one per distinct known timestamp,
// abscissas from the first of them. n is only the room reserved.
template <typename V, typename Make>
std::shared_ptr<const interpolation_curve> build_curve(const known_points<V> & known, std::size_t n,
                                                       yvo::timespec & base, Make make)
{
    try {
        const distinct_points<V> points{known};
        std::vector<double> x;
        std::vector<double> y;
        x.reserve(n);
        y.reserve(n);
        const std::size_t first = points.first();
        if (first != no_point) base = points.time(first);
        for (std::size_t i = first; i != no_point; i = points.after(i)) {
            y.push_back(as_ordinate(points.value(i)));
            x.push_back(axis_position(base, points.time(i)));
        }
        return make(std::move(x), std::move(y));
    } catch (const std::exception &) {
        throw_unbuildable_interpolator();
    }
}

} // namespace detail

template <typename V> class curve_interpolator
{
  public:
    double operator()(const yvo::timespec &, double, const yvo::timespec &, double,
                      const yvo::timespec & t) const
    {
        return curve_->at(axis_position(base_, t));
    }

  protected:
    std::shared_ptr<const interpolation_curve> curve_;
    yvo::timespec base_{};
};

template <typename V> class hermite_interpolator : public curve_interpolator<V>
{
  public:
    hermite_interpolator(const known_points<V> & known, std::size_t n)
    {
        this->curve_ = detail::build_curve(known, n, this->base_, make_hermite_curve);
    }
};

template <typename V> class barycentric_interpolator : public curve_interpolator<V>
{
  public:
    barycentric_interpolator(const known_points<V> & known, std::size_t n)
    {
        this->curve_ = detail::build_curve(known, n, this->base_, make_barycentric_curve);
    }
};

} // namespace yvo::query
