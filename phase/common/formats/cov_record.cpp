/*
 * Chooses the format for writing one covariance record: the fixed layout when no value overflows
 * its field, otherwise the same columns rebuilt value by value.
 */
#include "common/formats/cov_record.h"

namespace kvq::common {

std::string cov_record_layout(std::span<const Arg> args, bool per_form) {
  const Layout& base = per_form ? Layout::get(kFormCovLayout) : Layout::get(kCovLayout);
  if (overflowing_fields(base, args) == 0) return base.text();
  auto field = [&](std::size_t k) {
    if (k >= args.size()) return ",F12.6";
    const Arg one[] = {args[k]};
    return overflowing_fields(Layout::get("(F12.6)"), one) == 0 ? ",F12.6" : ",E12.5";
  };
  std::string text = "(I4,1X,A8,A8";
  // Arguments 0 to 2 are the integer and two names; reals start at 3.
  for (std::size_t k = 3; k < 8; ++k) text += field(k);
  text += ",/,17X";
  for (std::size_t k = 8; k < 12; ++k) text += field(k);
  text += per_form ? ",2X,I1,2I6)" : ",2X,I1)";
  return text;
}

}  // namespace kvq::common
