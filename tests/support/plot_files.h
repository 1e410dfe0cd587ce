// Small plot files of our own for the plot-data tests, written record for
// record in the layouts of the phases that write them, from known item
// parameters and scores.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kvq::plotdata::testing {

// Fortran-style edits for the writers below (values that fit their field).
inline std::string F(double v, int w, int d) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*.*f", w, d, v);
  return buf;
}
inline std::string I(long v, int w) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%*ld", w, v);
  return buf;
}
// A text in a field of n characters (blank-padded or cut).
inline std::string A(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}
// Moves the record to column `col` (from 1), blank-filling up to it.
inline std::string T(std::string s, std::size_t col) {
  s.resize(col - 1, ' ');
  return s;
}

// ---- the item curve file ----------------------------------------------

struct Item {
  int metric = 0;  // 1 normal metric
  int model = 2;   // number of parameters
  int position = 1;
  std::string name = "ITEM0001";
  double a = 1.0, b = 0.0, c = 0.0;
};

// The header of a parameter block: "**" in the temporary file that is
// appended to the item curve file, " *" when the calibration writes it to
// the item curve file directly.
inline std::string parameter_header(const Item& it, const std::string& subtest,
                                    const char* mark = "**") {
  return std::string(mark) + I(it.metric, 2) + I(it.model, 2) + I(it.position, 6) +
         " Subtest: " + " " + A(subtest, 8) + " Item:" + " " + A(it.name, 8);
}
// The parameter header of a DIF run's block, which names the item's group.
inline std::string parameter_header_group(const Item& it, const std::string& group,
                                          const char* mark = "**") {
  return std::string(mark) + I(it.metric, 2) + I(it.model, 2) + I(it.position, 6) +
         " Group: " + " " + A(group, 8) + " Item:" + " " + A(it.name, 8);
}
// Fit-plot headers: one group, all groups combined, one of several groups.
inline std::string fit_header_one_group(const Item& it, const std::string& subtest) {
  return " *" + I(it.metric, 2) + I(it.model, 2) + I(it.position, 6) + " Subtest:" + "  " +
         A(subtest, 8) + " Item:" + " " + A(it.name, 8);
}
inline std::string fit_header_all_groups(const Item& it, const std::string& subtest) {
  return " *" + I(it.metric, 2) + I(it.model, 2) + I(it.position, 6) + " All Groups Combined" +
         " Subtest:" + "  " + A(subtest, 8) + " Item:" + " " + A(it.name, 8);
}
inline std::string fit_header_group(const Item& it, int group, const std::string& gname,
                                    const std::string& subtest) {
  return " *" + I(it.metric, 2) + I(it.model, 2) + I(it.position, 6) + " Group:" + I(group, 4) +
         "   " + A(gname, 8) + " Subtest:" + "  " + A(subtest, 8) + " Item:" + " " + A(it.name, 8);
}
inline std::string parameter_record(const Item& it) {
  return F(it.a, 15, 5) + F(it.b, 15, 5) + F(it.c, 15, 5);
}
struct ObservedRow {
  double theta, expected, half_width, observed;
};
inline std::string count_record(int m) { return I(m, 4); }
inline std::string observed_record(const ObservedRow& r) {
  return F(r.theta, 15, 5) + F(r.expected, 15, 5) + F(r.half_width, 15, 5) + F(r.observed, 15, 5);
}
inline std::string chisq_record(double chi, double df, double prob) {
  return " Chisq =" + F(chi, 9, 2) + "  " + "DF =" + F(df, 6, 1) + "  " + "Prob<" + F(prob, 7, 4);
}
// The appended temporary file's records are 128 characters long.
inline std::string appended(const std::string& rec) { return A(rec, 128); }

// ---- closed forms -------------------------------------------------------

inline double metric_d(int metric) { return metric != 0 ? 1.7 : 1.0; }

// The model curve: c counts for the three-parameter model only.
inline double icc(const Item& it, double theta) {
  const double c = it.model == 3 ? it.c : 0.0;
  return c + (1.0 - c) / (1.0 + std::exp(-metric_d(it.metric) * it.a * (theta - it.b)));
}

// Item information of the three-parameter model in closed form:
// (D a)^2 (1 - P) / P ((P - c) / (1 - c))^2.
inline double information(const Item& it, double theta) {
  const double c = it.model == 3 ? it.c : 0.0;
  const double p = icc(it, theta);
  const double da = metric_d(it.metric) * it.a;
  return da * da * (1.0 - p) / p * std::pow((p - c) / (1.0 - c), 2);
}

// ---- information files --------------------------------------------------

// A curve written eight values to a record in fields of 12 with 4 decimals.
inline std::vector<std::string> curve_records(const std::vector<double>& v) {
  std::vector<std::string> recs;
  for (std::size_t k = 0; k < v.size(); k += 8) {
    std::string r;
    for (std::size_t j = k; j < v.size() && j < k + 8; ++j) r += F(v[j], 12, 4);
    recs.push_back(r);
  }
  return recs;
}

// The calibration's 61-point ability grid (running sum in double).
inline std::vector<double> calibration_grid() {
  std::vector<double> g;
  double t = 0.0;
  for (int k = 0; k < 61; ++k, t += 0.1) g.push_back(t - 3.0);
  return g;
}

// The information curve as the calibration writes it: the derivative
// squared over P (1 - P), with its small guards.
inline std::vector<double> written_information(const Item& it) {
  std::vector<double> v;
  const double d = metric_d(it.metric);
  const double c = it.model == 3 ? it.c : 0.0;
  for (double th : calibration_grid()) {
    const double e = std::exp(-(th - it.b) * it.a * d);
    const double p = (1 - c) / (1 + e) + c;
    const double dp = e * (1 - c) * it.a * d / ((1 + e) * (1 + e));
    const double w = p * (1 - p);
    v.push_back(w > double(1.0e-10f) ? (dp * dp + double(1.0e-9f)) / w : -1.0);
  }
  return v;
}

inline std::string info_header(const Item& it, const std::string& subtest) {
  return T(" *" + I(it.metric, 2) + I(it.model, 2) + "  " + "Subtest: " + subtest, 28) +
         I(it.position, 6) + " " + A(it.name, 8);
}

// A DIF run's information header names the item's group.
inline std::string info_header_group(const Item& it, const std::string& group) {
  return T(" *" + I(it.metric, 2) + I(it.model, 2) + "  " + "Group: " + group, 28) +
         I(it.position, 6) + " " + A(it.name, 8);
}

inline std::string total_header_calibration(const std::string& subtest, int metric, int model) {
  return T(" *TOTAL, Subtest: " + A(subtest, 8), 37) + I(metric, 2) + I(model, 2);
}
inline std::string total_header_group(const std::string& group, int metric, int model) {
  return " *TOTAL, Group:   " + A(group, 8) + "  " + I(metric, 2) + I(model, 2);
}
inline std::string total_header_scoring(const std::string& test, int form, double mean, double sd) {
  return T(" *TOTAL  " + A(test, 8) + "  " + A("FORM:", 8) + I(form, 8), 37) + "-1 " +
         F(mean, 15, 5) + F(sd, 15, 5);
}

// ---- the score file -----------------------------------------------------

struct Score {
  int group;
  double weight, score, percent;
};
inline std::vector<std::string> score_file(const std::vector<Score>& s,
                                           const std::string& title1 = "  SCORING RUN OF A TEST",
                                           const std::string& title2 = "") {
  std::vector<std::string> recs{A(title1, 80), A(title2, 80)};
  for (const auto& r : s)
    recs.push_back(I(r.group, 3) + F(r.weight, 6, 2) + F(r.score, 12, 6) + F(r.percent, 12, 6));
  return recs;
}

// ---- files --------------------------------------------------------------

// A folder of its own for each test, removed afterwards.
class PlotFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "kvq_plotdata_XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string write(const std::string& name, const std::vector<std::string>& recs,
                    const std::string& eol = "\n") {
    const auto p = (dir_ / name).string();
    std::ofstream out(p, std::ios::binary);
    for (const auto& r : recs) out << r << eol;
    return p;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  std::filesystem::path dir_;
};

template <class T, class V>
void append(std::vector<T>& to, const V& recs) {
  to.insert(to.end(), recs.begin(), recs.end());
}

}  // namespace kvq::plotdata::testing
