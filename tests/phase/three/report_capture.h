// A report and output units that keep their lines in memory, for tests of
// routines that write the listing, the console and files.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/files/units.h"

namespace kvq::p3::testing {

struct CaptureUnit : common::OutUnit {
  std::vector<std::string> lines;
  void put_line(std::string_view s) override { lines.emplace_back(s); }
  std::string text() const {
    std::string t;
    for (const std::string& l : lines) t += l + "\n";
    return t;
  }
};

class CaptureReport : public common::Report {
 public:
  CaptureUnit listing, console;
  void write(common::Route route, const common::Layout& layout, std::span<const common::Arg> args,
             bool advance = true) override {
    if (route != common::Route::ConsoleOnly)
      common::write_formatted(layout, args, listing.line, listing, advance);
    if (route != common::Route::ListingOnly)
      common::write_formatted(layout, args, console.line, console, advance);
  }
  void write_free(common::Route, std::span<const common::Arg>) override {}
};

}  // namespace kvq::p3::testing
