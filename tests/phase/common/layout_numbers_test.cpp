// The decimals of fixed fields: our whole-number rounding against the
// standard library's correctly rounded conversion, text for text.
#include "common/text/layout_numbers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

namespace kvq::common::numfmt {
namespace {

std::string ours(double a, int prec) {
  char buf[kBufSize];
  return std::string(buf, static_cast<std::size_t>(fixed_digits(buf, a, prec)));
}

std::string library(double a, int prec) {
  char buf[kBufSize];
  const auto r = std::to_chars(buf, buf + sizeof buf, a, std::chars_format::fixed, prec);
  return std::string(buf, r.ptr);
}

TEST(FixedDigits, ExactTiesGoToTheEvenDigitAndEdgesStayExact) {
  struct Case {
    double a;
    int prec;
    const char* text;
  };
  const Case cases[] = {
      {0.125, 2, "0.12"},       {0.375, 2, "0.38"},      {2.5, 0, "2"},
      {3.5, 0, "4"},            {0.0, 3, "0.000"},       {0.0, 0, "0"},
      {0.5, 0, "0"},            {1.5, 0, "2"},           {0.0625, 3, "0.062"},
      {999.9995, 3, "1000.000"},  // the double lies above the tie
      {0.3125, 3, "0.312"},     {1.0625, 3, "1.062"},    {1.1875, 3, "1.188"},
      {9.995f, 2, "9.99"},      {1e-300, 4, "0.0000"},   {5e-324, 6, "0.000000"},
      {123456.0, 6, "123456.000000"},                    {0.1, 18, "0.100000000000000006"},
      {1e15, 2, "1000000000000000.00"},                  {12.0, 19, "12.0000000000000000000"},
  };
  for (const Case& c : cases) EXPECT_EQ(ours(c.a, c.prec), c.text) << c.a << " " << c.prec;
  EXPECT_EQ(ours(1e300, 0).size(), 301u);
  EXPECT_EQ(ours(1e300, 0), library(1e300, 0));
}

// Floats and doubles of every magnitude a listing shows, and the exact
// halves of each precision, against the library.
TEST(FixedDigits, AgreesWithTheLibraryOnDrawnValues) {
  std::mt19937_64 rng(20261215);
  std::uniform_real_distribution<double> mag(-12.0, 15.0);
  int checked = 0;
  for (int i = 0; i < 200000; ++i) {
    const int prec = static_cast<int>(rng() % 12);
    double a = std::pow(10.0, mag(rng));
    if (i % 3 == 0) a = static_cast<float>(a);
    if (i % 5 == 0) a = (std::floor(a * std::pow(10.0, prec)) + 0.5) / std::pow(10.0, prec);
    if (!(a < 1e15)) continue;
    ASSERT_EQ(ours(a, prec), library(a, prec)) << a << " " << prec;
    ++checked;
  }
  EXPECT_GT(checked, 150000);
}

// Fw.d by its rule from the library's digits: the sign, the whole part
// without leading zeros, a "0" before the point where the field has room for
// it, the point and d decimals; asterisks when the field is too narrow.
std::string fixed_rule(double v, int w, int d, bool plus) {
  std::string t = library(std::fabs(v), d);
  const std::size_t point = t.find('.');
  std::string whole = t.substr(0, point);
  const std::string frac = point == std::string::npos ? "" : t.substr(point + 1);
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  const std::string sign = std::signbit(v) ? "-" : (plus ? "+" : "");
  const bool zero = whole.empty() && (d == 0 || w > 0);
  std::string s = sign + (zero ? "0" : "") + whole + "." + frac;
  const auto width = static_cast<std::size_t>(w);
  if (w > 0 && s.size() > width && zero && d > 0) s = sign + whole + "." + frac;
  if (w == 0) return s;
  if (s.size() > width) return std::string(width, '*');
  return std::string(width - s.size(), ' ') + s;
}

TEST(FixedField, AgreesWithTheRuleOnDrawnValuesWidthsAndSigns) {
  std::mt19937_64 rng(77);
  std::uniform_real_distribution<double> mag(-9.0, 16.0);
  char buf[kBufSize];
  for (int i = 0; i < 100000; ++i) {
    const int w = static_cast<int>(rng() % 22);
    const int d = static_cast<int>(rng() % 10);
    const bool plus = rng() % 7 == 0;
    double v = std::pow(10.0, mag(rng)) * (rng() % 2 == 0 ? 1.0 : -1.0);
    if (i % 3 == 0) v = static_cast<float>(v);
    if (i % 11 == 0) v = std::ldexp(static_cast<double>(rng() % 64), -static_cast<int>(rng() % 8));
    if (i % 13 == 0) v = -v;
    const std::string got(buf, static_cast<std::size_t>(fixed_field(buf, v, w, d, 0, plus)));
    ASSERT_EQ(got, fixed_rule(v, w, d, plus)) << v << " F" << w << "." << d;
  }
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(fixed_field(buf, -0.0, 6, 2, 0, false))),
            " -0.00");
}

}  // namespace
}  // namespace kvq::common::numfmt
