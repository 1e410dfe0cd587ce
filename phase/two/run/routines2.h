// The routines of phase 2's run control and calibration input.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/text/layout.h"
#include "two/run/run_context2.h"
#include "two/run/subtest_setup.h"

namespace kvq::p2 {

// The driver: interface file, files, banner, body, layout B, completion lines.
void DRIVE2(RunContext& cx);
// The plot files of phase 2, opened once the run's inputs are found: a run
// that stops before leaves those of the last run as they were.
void open_plot_files(RunContext& cx);
// Appends the parameter-only item records of the temporary plot file to the
// item curve file and removes the temporary: the item curve file is then
// whole, before the results are put in place for phase 3.
void finish_plot_files(RunContext& cx);
// The body: run-wide tables, >CALIB, save-file titles, the main tests.
void PHASE2(RunContext& cx);
// >CALIB into cx.CALPAR, the selections, the midpoints and the number of
// quadrature points; its report and the head record of .T03.
void RDCALB(RunContext& cx);

// The subtest's examinees from the calibration data file (.T02, .T88).
void RDDATA(RunContext& cx, Subtest& st);
// Drops items that a group answered all right or all wrong (or never
// tried); true when the test is omitted (a group keeps fewer than 3 items).
bool CHKOMT(RunContext& cx, Subtest& st);
// The quadrature points and weights of every group.
void RDQUAD(RunContext& cx, Subtest& st);
// Starting values from the item parameter file; true when the test is omitted.
bool RDINIT(RunContext& cx, Subtest& st);
// Rewrites the item parameter file with the subtest's new values.
void UPDITF(RunContext& cx, Subtest& st);
// The item priors of the subtest.
void ITMPRI(RunContext& cx, Subtest& st);

// The message of the first group with fewer than 3 usable items (the data
// check's wording, or the starting values'); true when there is one.
bool first_group_below_three(RunContext& cx, const std::vector<std::int32_t>& usable,
                             bool data_check);

// The run title as the 40 words of 4 characters that the layouts "20A4" take.
std::vector<common::Arg> title_words(const RunContext& cx);

// Report lines along the usual route (listing, then console).
void say(RunContext& cx, common::LayoutText layout, std::initializer_list<common::Arg> args = {});
// The message, then a stop without a stop text.
[[noreturn]] void fail(RunContext& cx, common::LayoutText layout,
                       std::initializer_list<common::Arg> args = {});
// A table of points and weights in blocks of five, each block three lines
// (numbers, points, values) to the listing and then the console.
void print_point_blocks(RunContext& cx, common::LayoutText numbers, common::LayoutText points,
                        common::LayoutText values, std::span<const double> x,
                        std::span<const double> w);

}  // namespace kvq::p2
