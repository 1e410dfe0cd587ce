#include "one/commands/item_stats.h"

#include <algorithm>
#include <cmath>

#include "common/text/layout.h"

namespace kvq::p1 {

// ---- one item's statistics ---------------------------------------------

ItemCorrelation ITMCOR(float R, float N, float S, float C, float Q, float V, bool counts,
                       bool normal) {
  ItemCorrelation out;
  const float p = N > 0.0f ? R / N : 0.0f;
  out.p = p;
  if (p > 0.0f && p < 1.0f) {
    out.logit = std::log((1.0f - p) / p);
    if (normal) out.logit *= 0.5882352f;
  }
  if (p < 0.0001f) out.logit = 99.99f;
  if (p > 0.9999f) out.logit = -99.99f;

  if (N > 0.0f) {
    const float vr = Q - R * R / N;
    const float vp = V - S * S / N;
    const float den = vp >= 0.0f && vr >= 0.0f ? std::sqrt(vp) * std::sqrt(vr) : 0.0f;
    if (den > 0.0f) {
      out.pbis = (C - R * S / N) / den;
      if (!std::isfinite(out.pbis)) out.pbis = 0.0f;  // sums beyond single precision
      if (!counts && p > 0.0f && p < 1.0f) {
        // Only 0 < p < 1 reaches here, so the deviate is defined.
        const double d = HGAUSI(p)->density;
        const float pq = p * (1.0f - p);
        out.biserial = out.pbis * static_cast<float>(std::sqrt(static_cast<double>(pq)) / d);
      }
    }
  }
  return out;
}

// ---- the inverse normal --------------------------------------------------

namespace {

// Φ(x) by the five-term polynomial in k = 1 / (1 + 0.231641 |x|) times the
// normal density, in single precision.
float normal_cdf(float x) {
  const float phi = 0.39894232f * std::exp(-x * x / 2.0f);
  const float k = 1.0f / (1.0f + 0.231641f * std::fabs(x));
  const float qt =
      phi * k * (0.3193815f + k * (-0.356563f + k * (1.781477f + k * (-1.82125f + k * 1.330274f))));
  return x > 0.0f ? 1.0f - qt : qt;
}

}  // namespace

std::optional<NormalDeviate> HGAUSI(double P) {
  const float pp = static_cast<float>(P);
  const float q = static_cast<float>(1.0 - P);
  if (!(pp >= 0.0f && q >= 0.0f)) return std::nullopt;  // also not a number

  float deviate = 0.0f;
  if (pp == 0.0f) {
    deviate = -7.0f;
  } else if (q == 0.0f) {
    deviate = 7.0f;
  } else if (pp != 0.5f) {
    // Solve Φ(x) = target for x > 0 on the upper tail, then give the sign.
    const bool lower = pp < 0.5f;
    const float pt = lower ? pp : 1.0f - pp;
    const float target = lower ? q : pp;
    float x;
    if (pt < 1.0e-10f) {
      x = 6.41f;
    } else {
      // Rational starting value, then Newton steps.  The loop ends on the
      // signed change: a step that raises x is the last one.
      const float t = std::sqrt(std::log(1.0f / (pt * pt)));
      x = t - (2.515517f + 0.802853f * t + 0.010328f * t * t) /
                  (1.0f + 1.432788f * t + 0.189269f * t * t + 0.001308f * t * t * t);
      for (int step = 0; step < 20; ++step) {
        const float prev = x;
        const float f = normal_cdf(x);
        x = x - (f - target) / (0.398942f * std::exp(-x * x / 2.0f));
        if (prev - x <= 1.0e-7f) break;
      }
    }
    deviate = lower ? -x : x;
  }
  const double dev = deviate;
  return NormalDeviate{dev, 0.3989423 * std::exp(-dev * dev / 2.0)};
}

std::string hgausi_illegal_line(double p) {
  return common::format_lines("(1X,'ILLEGAL ARGUMENT IN HGAUSI.P= ',E20.10)", {p}).front();
}

// ---- item starting values ------------------------------------------------

namespace {

constexpr float kLogisticScale = 0.588f;  // about 1 / 1.7

}  // namespace

float biserial_estimate(float& intercept, float p, float r, float c, const StartRules& rules) {
  p = std::max(p, c + 0.05f);
  p = std::min(p, 0.95f);
  const float keep = 1.0f - c;  // the part of the scale above the asymptote
  if (rules.nparm == 3) {
    // An asymptote near 1 would leave nothing above it: keep p where its
    // logit is finite.
    p = keep > 0.0f ? (p - c) / keep : 0.05f;
    p = std::clamp(p, 0.05f, 0.95f);
  }
  if (intercept == kNotGiven) {
    intercept = std::log(p / (1.0f - p));
    if (rules.normal) intercept *= kLogisticScale;
  }
  const float z = rules.normal ? intercept : kLogisticScale * intercept;
  const float phi = 0.3989f * std::exp(-z * z / 2.0f);
  float b = keep > 0.0f ? r * std::sqrt(p * (1.0f - p)) / (keep * phi) : 0.0f;
  if (std::isnan(b)) b = 0.0f;  // no ordinate left at a far intercept and r = 0
  if (b < 0.05f && b > -0.15f) b = 0.05f;
  if (b > 0.95f) b = 0.95f;
  if (b < -0.95f) b = -0.95f;
  return b;
}

float slope_from_biserial(float b, const StartRules& rules) {
  const float a = b / std::sqrt(1.0f - b * b);
  return rules.normal ? a : 1.7f * a;
}

void start_item(float& intercept, float& slope, float p, float r, float c,
                const StartRules& rules) {
  const float b = biserial_estimate(intercept, p, r, c, rules);
  if (slope == kSlopeNotGiven) slope = slope_from_biserial(b, rules);
}

namespace {

// The threshold of an intercept at a slope: -intercept / ρ with
// ρ = a' / sqrt(1 + a'²), a' the slope on the normal scale; times 0.588 in
// the logistic metric.
float threshold_of(float intercept, float slope, const StartRules& rules) {
  const float a = rules.normal ? slope : kLogisticScale * slope;
  const float rho = a / std::sqrt(1.0f + a * a);
  const float threshold = -intercept / rho;
  return rules.normal ? threshold : kLogisticScale * threshold;
}

}  // namespace

void finish_item(float& intercept, float slope, float& threshold, float& dispersion,
                 const StartRules& rules) {
  if (slope > 0.01f) {
    dispersion = 1.0f / slope;
    // A zero keeps no sign: the item file shows 0.00000, not -0.00000.
    if (threshold == kNotGiven) threshold = threshold_of(intercept, slope, rules) + 0.0f;
    intercept = -threshold * slope + 0.0f;
  } else {
    dispersion = 0.0f;
    intercept = 0.0f;
    threshold = 0.0f;
  }
}

float start_group_item(float& group_intercept, float item_slope, float p, float r, float c,
                       const StartRules& rules) {
  const float b = biserial_estimate(group_intercept, p, r, c, rules);
  return item_slope == kSlopeNotGiven ? slope_from_biserial(b, rules) : item_slope;
}

void finish_group_item(float& group_intercept, float& group_threshold, float group_slope,
                       const StartRules& rules) {
  if (group_slope > 0.01f) {
    if (group_threshold == kNotGiven) {
      group_threshold = threshold_of(group_intercept, group_slope, rules) + 0.0f;
      group_intercept = -group_threshold * group_slope + 0.0f;
    }
  } else {
    group_intercept = 0.0f;
    group_threshold = 0.0f;
  }
}

void CommonSlope::add(float slope) {
  sum_ += std::log(slope);
  ++count_;
}

void CommonSlope::add_single_group(float slope, float R, float N) {
  if (R > 0.0f && R < N && slope >= 0.05000626f) add(slope);
}

void CommonSlope::add_combined(float slope, float R, float N) {
  if (R > 0.0f && R < N && slope > 0.05006f) add(slope);
}

void CommonSlope::add_group(float slope) {
  if (slope >= 0.05000626f) add(slope);
}

std::optional<float> CommonSlope::common() const {
  if (count_ == 0) return std::nullopt;
  return std::exp(sum_ / static_cast<float>(count_));
}

}  // namespace kvq::p1
