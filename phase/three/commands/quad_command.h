// The priors of EAP scoring as the command file gives them (>QUAD) or as
// they are built, printed with their moments; and the moments themselves.
#pragma once

#include <span>

#include "run_context.h"

namespace kvq::p3 {

// RDQUAD3: one prior of nq points and weights into x and w.
//   code 1, or code 2 with `read`: from the next >QUAD command (found past
//     other commands), the first nq values of POINTS and WEIGHTS as given;
//     values the command does not give are 0.  No command, a command that
//     does not scan, nq above 150, or weights that are no distribution (a
//     negative or non-finite one, or a sum that is not positive) stop the
//     phase.
//   code 2 without `read`: x and w are printed as they are.
//   any other code: nq equally spaced points (8 S.D.s, or spacing 1 below 9
//     points) with normal weights for `mean` and `sd`; nq is lowered to 150,
//     and below 2 it becomes the one point 0 with weight 1 (nq = 1).
// Then the table with its mean and S.D. (those handed in for a code below 1,
// else QMOMNT3's) to the listing and the console, headed by the group
// `group` and its name when the run has several groups.  x and w hold at
// least nq values (at most 150 are used).
void RDQUAD3(RunContext& cx, int code, bool read, int& nq, std::span<double> x,
             std::span<double> w, int group, double mean, double sd);

// The table of a prior of nq points x and weights w (at most 150 are
// printed) with the mean and S.D. given, as RDQUAD3 prints it.
void print_prior_table(RunContext& cx, int nq, std::span<const double> x,
                       std::span<const double> w, int group, double mean, double sd);

// QMOMNT3: mean and S.D. of the distribution of n points x (column `col`,
// from 1, of an n-row table by columns) and weights w (same place), with the
// grouping correction h^2/12 for the point spacing h = (x_n - x_1)/(n - 1):
// common::point_moments, the moments of calibration (QMOMNT) as well.  The
// weights need not sum to 1.  A zero weight sum gives mean 0 and S.D. 0; a
// corrected variance of 0 or less gives S.D. 0.  Calibration, which divides
// the metric by the S.D., takes a positive one in those cases instead.
void QMOMNT3(double& mean, double& sd, std::span<const double> w, std::span<const double> x,
             int n, int col);

}  // namespace kvq::p3
