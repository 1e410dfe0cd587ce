// The numbers behind the item fit report: the log-gamma function, the
// upper tail of the chi-square distribution, the likelihood-ratio
// chi-square of an item from its interval counts, and the information
// curve of one item.
#pragma once

#include <span>

namespace kvq::p2 {

// ln Gamma(x) from the 8-term polynomial for Gamma(1 + y), 0 < y <= 1, with
// the recurrence to reach larger arguments; 0 for x <= 0.  Good to about
// 3E-7 relative in Gamma.
double LOGGAM(double x);

// Upper-tail probability of the chi-square distribution with df degrees of
// freedom at chi.  1 for chi <= 0 or df <= 0; exactly 0 above 10 df (the
// report shows such an item as plainly misfitting).  Otherwise the
// asymptotic series of the upper incomplete gamma function where x = chi/2
// is large (x >= 13 and x >= df/2), else the series of the lower one.
double CHIPRB(double df, double chi);

// One item's fit values (4-byte reals as the report keeps them).
struct FitValue {
  float chi = 0.0f;
  float df = 0.0f;
  float prob = 0.0f;
};

// The likelihood-ratio chi-square of one item over nchi ability intervals,
// with the counts of `ngroup` groups summed into each interval: tried n,
// right r and expected right e at [j + nchi * g].  Going up the intervals
// the observed right and wrong and the expected right and wrong are carried
// (4-byte sums) until all four reach 2; each such merged cell adds
// 2 (Ow ln(Ow/Ew) + Or ln(Or/Er)) and one degree of freedom.  What is left
// after the last interval is dropped.  With fewer than 2 degrees of freedom
// the degrees of freedom and the probability are 0 (the chi-square stays).
FitValue merged_chisquare(std::span<const double> n, std::span<const double> r,
                          std::span<const double> e, int nchi, int ngroup);

// The ability grid of the information curves: a running 8-byte sum from 0
// by 0.1, minus 3 (so -3.0 .. 3.0 with the rounding of the sum).
double info_theta(int k);

// Information of one item at the n grid points (slope a, threshold b,
// lower asymptote c, metric constant d): (P'^2 + 1E-9) / (P (1 - P)),
// and -1 where P (1 - P) is 1E-10 or less (both constants 4-byte reals).
void item_information(double d, double a, double b, double c, std::span<double> out);

}  // namespace kvq::p2
