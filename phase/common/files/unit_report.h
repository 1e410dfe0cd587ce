// The report sink of a phase: formatted lines to the listing unit and the
// console of a unit registry, along the routes of report.h.  While no
// listing is connected, the listing part of a route is passed over.
#pragma once

#include "common/text/report.h"
#include "common/files/units.h"

namespace kvq::common {

class UnitReport final : public Report {
 public:
  explicit UnitReport(Units& units) : units_(units) {}

  void write(Route route, const Layout& layout, std::span<const Arg> args,
             bool advance = true) override;
  void write_free(Route route, std::span<const Arg> args) override;

  Units& units() { return units_; }

 private:
  template <class F>
  void each(Route route, F&& f);

  Units& units_;
};

}  // namespace kvq::common
