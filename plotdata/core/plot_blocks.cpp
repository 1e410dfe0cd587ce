#include "core/plot_blocks.h"

#include "common/irt.h"
#include "common/plot_layout.h"
#include "core/plot_readers.h"
#include "core/plot_records.h"

namespace kvq::plotdata {

namespace plot = common::plot;

bool is_total_header(std::string_view rec) {
  return rec.substr(0, plot::kTotalMarkSpan).find(plot::kTotalMark) != std::string_view::npos;
}

bool is_scoring_total_header(std::string_view rec) {
  return is_total_header(rec) &&
         columns(rec, plot::kScoringFlag.first, plot::kScoringFlag.last) == plot::kScoringFlagText;
}

float curve_theta(int point) {
  float t = 0.0f;
  for (int j = 0; j < point; ++j) t += 0.1f;
  return -3.0f + t;
}

void model_curve(int metric, int model, float a, float b, float c, std::span<float> p61) {
  const auto in_metric = metric != 0 ? common::Metric::Normal : common::Metric::Logistic;
  const float d = common::metric_factor<float>(in_metric);
  float t = 0.0f;
  for (int j = 0; j < kCurvePoints && j < static_cast<int>(p61.size()); ++j) {
    const float theta = -3.0f + t;
    const float logistic = common::logistic((theta - b) * d * a);
    p61[j] = model == 3 ? c + (1.0f - c) * logistic : logistic;
    t += 0.1f;
  }
}

}  // namespace kvq::plotdata
