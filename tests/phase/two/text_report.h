// A report that keeps the text of every line, listing and console apart, for
// byte-exact checks of report layouts.
#pragma once

#include <string>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/files/units.h"

namespace kvq::p2::testing {

struct TextReport final : common::Report {
  struct Sink final : common::LineSink {
    std::vector<std::string>* to = nullptr;
    void put_line(std::string_view s) override { to->emplace_back(s); }
  };
  std::vector<std::string> listing, console;
  common::RecordLine lline, cline;

  void write(common::Route route, const common::Layout& layout, std::span<const common::Arg> args,
             bool advance) override {
    using common::Route;
    auto one = [&](std::vector<std::string>& v, common::RecordLine& l) {
      Sink s;
      s.to = &v;
      common::write_formatted(layout, args, l, s, advance);
    };
    switch (route) {
      case Route::ListingThenConsole:
      case Route::ConsoleThenListing:
        one(listing, lline);
        one(console, cline);
        break;
      case Route::ListingOnly: one(listing, lline); break;
      case Route::ConsoleOnly: one(console, cline); break;
    }
  }
  void write_free(common::Route route, std::span<const common::Arg> args) override {
    Sink s;
    s.to = &listing;
    if (route != common::Route::ConsoleOnly) common::write_free(args, lline, s);
    s.to = &console;
    if (route != common::Route::ListingOnly) common::write_free(args, cline, s);
  }
};

// The lines written to an output unit (a file in the phase).
struct UnitLines final : common::OutUnit {
  std::vector<std::string> lines;
  void put_line(std::string_view s) override { lines.emplace_back(s); }
};

}  // namespace kvq::p2::testing
