#include "query_results/fill/interpolators.hpp"

#include "errors/api_exception.hpp"

#include <boost/math/interpolators/barycentric_rational.hpp>
#include <boost/math/interpolators/cubic_hermite.hpp>

#include <algorithm>
#include <exception>
#include <utility>

namespace yvo::query {
namespace detail {

void throw_unbuildable_interpolator()
{
    throw api_error_exception(yvo_e_invalid_argument);
}

} // namespace detail

namespace {

class hermite_curve final : public interpolation_curve
{
  public:
    explicit hermite_curve(boost::math::interpolators::cubic_hermite<std::vector<double>> spline)
        : spline_{std::move(spline)}
    {
    }

    // Outside its points the spline has no value: a row there is out of time
    // order, which the caller must not ask for.
    double at(double x) const override
    {
        try {
            return spline_(x);
        } catch (const std::exception &) {
            detail::throw_unbuildable_interpolator();
        }
    }

  private:
    boost::math::interpolators::cubic_hermite<std::vector<double>> spline_;
};

class barycentric_curve final : public interpolation_curve
{
  public:
    explicit barycentric_curve(boost::math::interpolators::barycentric_rational<double> rational)
        : rational_{std::move(rational)}
    {
    }

    double at(double x) const override { return rational_(x); }

  private:
    boost::math::interpolators::barycentric_rational<double> rational_;
};

} // namespace

std::shared_ptr<const interpolation_curve> make_hermite_curve(std::vector<double> && x,
                                                              std::vector<double> && y)
{
    const std::size_t m = x.size();
    if (m < 2) detail::throw_unbuildable_interpolator();
    try {
        // Both ends take the chord over the whole range, not that of their
        // own segment.
        std::vector<double> dydx;
        dydx.reserve(x.capacity());
        dydx.push_back(0.0);
        for (std::size_t i = 1; i + 1 < m; ++i)
            dydx.push_back((y[i + 1] - y[i - 1]) / (x[i + 1] - x[i - 1]));
        const double ends = (y[m - 1] - y[0]) / (x[m - 1] - x[0]);
        dydx.push_back(ends);
        dydx[0] = ends;
        return std::make_shared<const hermite_curve>(
            boost::math::interpolators::cubic_hermite<std::vector<double>>{std::move(x), std::move(y),
                                                                           std::move(dydx)});
    } catch (const std::exception &) {
        detail::throw_unbuildable_interpolator();
    }
}

std::shared_ptr<const interpolation_curve> make_barycentric_curve(std::vector<double> && x,
                                                                  std::vector<double> && y)
{
    const std::size_t m = x.size();
    if (m == 0) detail::throw_unbuildable_interpolator();
    // The library only asserts the order of the abscissas; unordered points
    // are refused here like equal ones.
    if (!std::is_sorted(x.begin(), x.end())) detail::throw_unbuildable_interpolator();
    try {
        const std::size_t order = std::min<std::size_t>(3, m - 1);
        return std::make_shared<const barycentric_curve>(
            boost::math::interpolators::barycentric_rational<double>{std::move(x), std::move(y), order});
    } catch (const std::exception &) {
        detail::throw_unbuildable_interpolator();
    }
}

} // namespace yvo::query
