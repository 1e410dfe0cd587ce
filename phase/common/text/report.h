// Report lines: where a routine's listing and console lines go.
#pragma once

#include <cmath>
#include <initializer_list>
#include <span>
#include <string_view>

#include "common/text/layout.h"

namespace kvq::common {

enum class Route {
  ListingThenConsole,  // the usual report: listing first, the same line on the console
  ListingOnly,
  ConsoleOnly,
  ConsoleThenListing,
};

// Implemented by the unit registry (listing unit and console); tests use a
// recorder.
class Report {
 public:
  virtual ~Report() = default;
  virtual void write(Route route, const Layout& layout, std::span<const Arg> args,
                     bool advance = true) = 0;
  virtual void write_free(Route route, std::span<const Arg> args) = 0;

  void say(Route route, LayoutText layout, std::initializer_list<Arg> args = {}) {
    write(route, Layout::get(layout), std::span<const Arg>(args.begin(), args.size()));
  }
  void free(Route route, std::initializer_list<Arg> args) {
    write_free(route, std::span<const Arg>(args.begin(), args.size()));
  }
};

// A value for a fixed-point field of `decimals` places (F12.5: 5): one that
// rounds to zero there is given as 0, so that the field shows 0.00000 and
// not -0.00000 (a mean of -1e-17 is zero on the listing, not a negative
// number).
inline double rounded_zero_unsigned(double v, int decimals) {
  return std::fabs(v) < 0.5 * std::pow(10.0, -decimals) ? 0.0 : v;
}

}  // namespace kvq::common
