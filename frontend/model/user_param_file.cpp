/*
 * Turns the user-valued starting values of the items into the text of a user parameter file and
 * puts the values of a read file back into the subtests. Both directions take their parts from
 * UserFileParts, so counts, item lines and reading agree on the order. Writing sorts each item
 * with ClassifyStart and both counts and writes the ones that come out as User; reading walks the
 * file's parts beside the list of parts, with one running index over all item lines.
 */
#include "model/user_param_file.h"

#include <charconv>
#include <cmath>

#include "model/cmd_common.h"
#include "model/item_param_file.h"

namespace kvq::model {

bool IsSlopeOrThresholdMarker(float value) { return FloatEqual(value, CCmdTest::kNotGiven); }

// nalt 5 gives 0.2; nalt 0 would divide by zero and gives 0 instead.
float AsymptoteMarker(int nalt) { return nalt != 0 ? static_cast<float>(1.0 / nalt) : 0.0f; }

bool IsAsymptoteMarker(float value, int nalt) { return FloatEqual(value, AsymptoteMarker(nalt)); }

namespace {

// A position outside the array yields the fallback. ClassifyStart passes the marker, so a value
// missing from a short array counts as not given.
float value_at(const std::vector<float>& v, int i, float fallback) {
  return i >= 0 && i < static_cast<int>(v.size()) ? v[static_cast<std::size_t>(i)] : fallback;
}

// "%*.3f" without the locale: right-aligned in width, three decimals.
std::string fixed3(float value, int width) {
  // A float in fixed notation has at most 39 digits before the point, so with sign and decimals it
  // fits the buffer and the error code needs no look.
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<double>(value), std::chars_format::fixed, 3);
  std::string s(buf, r.ptr);
  // A small negative such as -0.0004 rounds to -0.000; the sign is dropped.
  if (s == "-0.000") s = "0.000";
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<std::size_t>(width) - s.size(), ' ');
  return s;
}

}  // namespace

StartKind ClassifyStart(const CCmdTest& part, int position, int nparm, int nalt) {
  const bool slope = !IsSlopeOrThresholdMarker(value_at(part.arrSlope, position, CCmdTest::kNotGiven));
  const bool threshold =
      !IsSlopeOrThresholdMarker(value_at(part.arrThreshld, position, CCmdTest::kNotGiven));
  const bool asymptote = !IsAsymptoteMarker(value_at(part.arrGuess, position, AsymptoteMarker(nalt)), nalt);
  std::vector<bool> counted;
  switch (nparm) {
    // One parameter: the threshold is the item's own parameter.
    case 1: counted = {threshold}; break;
    case 2: counted = {slope, threshold}; break;
    default: counted = {slope, threshold, asymptote}; break;
  }
  // counted is never empty, so all and none cannot both stay true. One given value among two or
  // three makes the item Mixed.
  bool all = true, none = true;
  for (bool given : counted) {
    all = all && given;
    none = none && !given;
  }
  return all ? StartKind::User : none ? StartKind::Program : StartKind::Mixed;
}

std::vector<std::pair<int, int>> UserFileParts(const std::vector<CCmdTest>& main,
                                               const std::vector<CCmdTest>& variant) {
  std::vector<std::pair<int, int>> parts;
  for (int t = 0; t < static_cast<int>(main.size()); ++t) {
    parts.emplace_back(0, t);
    if (t < static_cast<int>(variant.size()) && variant[static_cast<std::size_t>(t)].GetLength() > 0)
      parts.emplace_back(1, t);
  }
  return parts;
}

int CountUserItems(const CCmdTest& part, int nparm, int nalt) {
  int n = 0;
  for (int i = 0; i < part.GetLength(); ++i)
    if (ClassifyStart(part, i, nparm, nalt) == StartKind::User) ++n;
  return n;
}

std::string UserParamLine(int place, float slope, float threshold, float asymptote, int nparm) {
  char number[16];
  std::snprintf(number, sizeof number, "%4d ", place);
  std::string line = number;
  line += fixed3(slope, 8) + " ";
  line += fixed3(threshold, 8) + " ";
  line += nparm >= 3 ? fixed3(asymptote, 8) : std::string("0.0");
  return line;
}

std::string BuildUserParamFile(const std::vector<CCmdTest>& main, const std::vector<CCmdTest>& variant,
                               int nparm, int nalt) {
  const auto parts = UserFileParts(main, variant);
  const auto part_of = [&](const std::pair<int, int>& p) -> const CCmdTest& {
    return (p.first ? variant : main)[static_cast<std::size_t>(p.second)];
  };
  std::string text;
  for (const auto& p : parts) text += std::to_string(CountUserItems(part_of(p), nparm, nalt)) + " ";
  // With two subtests of which only the second has variant items, parts holds three entries and
  // one 0 follows, which makes 2 * 2 numbers.
  for (std::size_t k = parts.size(); k < 2 * main.size(); ++k) text += "0 ";
  // Every line ends with CR LF, as the label file's lines do.
  text += "\r\n";
  for (const auto& p : parts) {
    const CCmdTest& part = part_of(p);
    for (int i = 0; i < part.GetLength(); ++i) {
      if (ClassifyStart(part, i, nparm, nalt) != StartKind::User) continue;
      // A slope marker gets this far only under the one-parameter model, as the others need a
      // given slope for User.
      float slope = value_at(part.arrSlope, i, CCmdTest::kNotGiven);
      // Phase 1 takes every number it reads: a marker is never written.
      if (IsSlopeOrThresholdMarker(slope)) slope = 1.0f;
      const float threshold = value_at(part.arrThreshld, i, 0.0f);
      const float asymptote = value_at(part.arrGuess, i, 0.0f);
      text += UserParamLine(i + 1, slope, threshold, asymptote, nparm) + "\r\n";
    }
  }
  return text;
}

void ApplyUserParamFile(const CItemParamFile& file, std::vector<CCmdTest>& main,
                        std::vector<CCmdTest>& variant) {
  const auto parts = UserFileParts(main, variant);
  // The items read, part after part: a count larger than the items the
  // file holds ends with them.
  std::size_t next = 0;
  for (int k = 0; k < file.iNTest && k < static_cast<int>(parts.size()); ++k) {
    const auto& p = parts[static_cast<std::size_t>(k)];
    CCmdTest& part = (p.first ? variant : main)[static_cast<std::size_t>(p.second)];
    // next runs on across the parts and also moves past a skipped place, since continue still runs
    // ++next; otherwise later lines would give their values to the wrong items. The three value
    // arrays must be as long as arrItemNumber, the one checked here.
    for (int j = 0; j < file.GetTestLength(k) && next < file.arrItemNumber.size(); ++j, ++next) {
      const int place = file.arrItemNumber[next];
      if (place < 1 || place > part.GetLength()) continue;
      const int i = place - 1;
      const float slope = file.arrSlope[next], threshold = file.arrThreshold[next],
                  asymptote = file.arrAsymptote[next];
      SetChecked(part.arrSlope, i, slope);
      SetChecked(part.arrThreshld, i, threshold);
      SetChecked(part.arrGuess, i, asymptote);
    }
  }
}

}  // namespace kvq::model
