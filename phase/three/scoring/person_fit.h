// Two results added to an examinee's score on a test: the probability of his
// response pattern under the fitted model (person fit) and his expected
// percent correct over a domain of items (domain score).
#pragma once

#include <span>

#include "common/kernels/irt.h"
#include "three/scoring/scoring_items.h"

namespace kvq::p3 {

// The fit probability of an examinee's responses to the n items of a test at
// his score theta.  Over the items presented to group g that he tried, the
// likelihood-ratio statistic G2 = 2 sum [r ln(r/E) + (t - r) ln((t - r)/(t - E))]
// with E = t P(theta) (P with the lower asymptote) has one degree of freedom
// less than the number of items; it is turned into the normal deviate
// z = sqrt(2 G2) - sqrt(2 df - 1), limited to [-10, 10], whose upper tail is
// the probability.  Fewer than two usable items give 0.  4-byte reals except
// the normal tail.
float FITPRB(ItemParams items, std::span<const float> tried, std::span<const float> right,
             float theta, ItemInGroup item_in_group, int g, common::Metric metric);

// The upper tail 1 - Phi(z) of the standard normal distribution by the
// polynomial of Abramowitz and Stegun 26.2.17, with the 4-byte values of its
// constants.
double normal_upper_tail(double z);

// The items of a domain (4-byte reals), and the weights of one main test,
// which sum to 1 over the domain items.
struct DomainItems {
  std::span<const float> slope;
  std::span<const float> intercept;
  std::span<const float> asymptote;
};

struct DomainScore {
  double score = 0.0;  // expected percent correct, 0 .. 100
  double se = 0.0;
  // The score had no standard error (kUnscored): the domain S.E. is undefined
  // and the listing shows an empty field for it.
  bool se_empty = false;
};

// The domain score at theta: 100 times the weighted mean of the domain items'
// P(theta), and its standard error by the delta method, 100 D se times the
// weighted mean of dP/dtheta / D.
DomainScore DOMSCR(float theta, float se, const DomainItems& domain,
                   std::span<const float> weights, common::Metric metric);

}  // namespace kvq::p3
