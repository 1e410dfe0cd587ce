// Where the reports of the statistics and the information analysis go: the
// listing and the console through the phase's Report, and the test
// information file (>SAVE TSTAT) when the job names it.  Also the rows of
// values some of which may not be defined: such a value gets an empty field
// of its width, never a number made up for it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/files/units.h"

namespace kvq::p3 {

struct StatLines {
  common::Report& out;
  common::OutUnit* tst = nullptr;  // the test information file, or none

  // Listing, then console.
  void lc(common::LayoutText layout, std::span<const common::Arg> a = {}) const {
    out.write(common::Route::ListingThenConsole, common::Layout::get(layout), a);
  }
  void lc(common::LayoutText layout, std::initializer_list<common::Arg> a) const {
    lc(layout, std::span<const common::Arg>(a.begin(), a.size()));
  }
  void listing(common::LayoutText layout, std::span<const common::Arg> a = {}) const {
    out.write(common::Route::ListingOnly, common::Layout::get(layout), a);
  }
  void listing(common::LayoutText layout, std::initializer_list<common::Arg> a) const {
    listing(layout, std::span<const common::Arg>(a.begin(), a.size()));
  }
  // The test information file alone (nothing when it is not named).
  void file(common::LayoutText layout, std::span<const common::Arg> a = {}) const {
    if (tst != nullptr) common::write_formatted(common::Layout::get(layout), a, tst->line, *tst);
  }
  // Listing, console, then the test information file.
  void lct(common::LayoutText layout, std::span<const common::Arg> a = {}) const {
    lc(layout, a);
    file(layout, a);
  }
  void lct(common::LayoutText layout, std::initializer_list<common::Arg> a) const {
    lct(layout, std::span<const common::Arg>(a.begin(), a.size()));
  }
};

// A run of values in fields of one edit ("F10.4", "D12.4"), of `width`
// columns each: a defined value takes the edit, an undefined one `width`
// blank columns.  A defined value that its field cannot hold (the
// statistics of scores on a very wide scale) is not available: 999.0 in its
// place, as a score's.  `between` is put between consecutive fields (for instance
// "'|',"), and `after` after each field (for instance ",'*',2X").
struct OptionalRow {
  std::string layout;               // the edits, comma separated, to go inside a layout
  std::vector<common::Arg> values;  // the defined values, in order
};
inline OptionalRow optional_fields(std::span<const std::optional<double>> v, std::string_view edit,
                                   int width, std::string_view before = "",
                                   std::string_view after = "") {
  OptionalRow r;
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i > 0) r.layout += ',';
    r.layout += before;
    if (v[i]) {
      r.layout += edit;
      const common::Arg value(*v[i]);
      const std::string one = "(" + std::string(edit) + ")";
      const bool held = common::overflowing_fields(common::Layout::get(common::runtime_layout(one)),
                                                   std::span<const common::Arg>(&value, 1)) == 0;
      r.values.emplace_back(held ? *v[i] : 999.0);
    } else {
      r.layout += std::to_string(width) + "X";
    }
    r.layout += after;
  }
  return r;
}

}  // namespace kvq::p3
