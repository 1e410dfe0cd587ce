/*
 * Recognises the plot files' block headers by marks at fixed columns, cuts group names and numbers
 * out of them, and computes the model curve. header_group tries the layouts in turn, and the first
 * match decides which columns hold the name. Nothing is kept between calls.
 */
#include "core/plot_blocks.h"

#include "common/kernels/irt.h"
#include "common/text/plot_layout.h"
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

namespace {

std::string without_blanks(std::string s) {
  const auto first = s.find_first_not_of(' ');
  // An all-blank field ends here, since substr would throw on npos; blanks inside a name stay.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

// The record holds `text` from column `first` on.
bool holds_at(std::string_view rec, int first, std::string_view text) {
  return columns(rec, first, first + static_cast<int>(text.size()) - 1) == text;
}

std::string name_in(std::string_view rec, common::FieldColumns c) {
  return without_blanks(columns(rec, c.first, c.last));
}

}  // namespace

std::string header_group(std::string_view rec) {
  // Must come before the general total test, which returns an empty name.
  if (rec.starts_with(plot::kTotalGroupStart)) return name_in(rec, plot::kTotalGroupName);
  if (is_total_header(rec)) return {};
  if (holds_at(rec, plot::kInfoLabelColumn, plot::kInfoGroupLabel)) return name_in(rec, plot::kInfoGroupName);
  if (holds_at(rec, plot::kItemNumber.last + 1, plot::kParamGroupLabel) &&
      holds_at(rec, plot::kParamGroupName.last + 1, plot::kParamGroupEnd))
    return name_in(rec, plot::kParamGroupName);
  if (holds_at(rec, plot::kItemNumber.last + 1, plot::kFitGroupLabel) &&
      holds_at(rec, plot::kFitGroupName.last + 1, plot::kFitGroupEnd))
    return name_in(rec, plot::kFitGroupName);
  return {};
}

int fit_header_group_number(std::string_view rec) {
  if (columns(rec, plot::kMark.first, plot::kMark.last) != plot::kFittedMark ||
      !holds_at(rec, plot::kItemNumber.last + 1, plot::kFitGroupLabel) ||
      !holds_at(rec, plot::kFitGroupName.last + 1, plot::kFitGroupEnd))
    return 0;
  // A number that does not read gives 0, which icc_group_name never matches because it turns away
  // groups below 1.
  const auto c = plot::kFitGroupNumber;
  return fixed_int(rec, c.first, c.last - c.first + 1).value_or(0);
}

float curve_theta(int point) {
  float t = 0.0f;
  // Repeated addition, not point * 0.1f, gives the same rounding as the running t in model_curve;
  // read_matrix_cell pairs the two by index.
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
    // At theta = b the logistic is 0.5, so c = 0.2 gives 0.2 + 0.8 * 0.5 = 0.6 for model 3 and 0.5
    // for other models.
    p61[j] = model == 3 ? c + (1.0f - c) * logistic : logistic;
    t += 0.1f;
  }
}

}  // namespace kvq::plotdata
