// The scoring pass as the phase-3 program runs it: every examinee of the
// master data file scored by ML, MAP and EAP, the score listing, the case
// scale-score file and kqxscore_file checked against scores computed here
// from the item parameters by the textbook formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/formats/examinee_cap.h"
#include "job_files.h"
#include "textbook.h"

namespace kvq::p3 {
namespace {

using namespace common;
using namespace kvq::testing;

// One examinee of the master file: his identification (5 characters), his
// group and answers to the job's four items ('1' right, '0' wrong, '.' not
// presented, 'o' omitted).
struct Person {
  std::string id;
  std::string answers;
  int group = 1;
  float weight = 1.0f;
};

void write_master(const Job& job, const std::vector<Person>& people) {
  RecordFile mf(job.f.b1.MFNAME, How::Replace);
  DataFileWriter w(mf, false);
  DataFileHeader h;
  h.title = job.f.b1.TITLE;
  h.nid = job.f.b1.NIDCHAR;
  h.subtests = {{"TEST0001", 4}};
  w.write_header(h);
  for (const Person& p : people) {
    Examinee e;
    e.reset(w.shape());
    for (std::size_t k = 0; k < p.id.size() && k < 5; ++k) e.id[4 * k] = p.id[k];
    e.group = {p.group};
    e.weight = p.weight;
    for (std::size_t i = 0; i < 4; ++i) {
      const char c = p.answers[i];
      e.tried[i] = c == '.' ? 0.0f : 1.0f;
      e.right[i] = c == '1' ? 1.0f : c == 'o' ? -1.0f : 0.0f;
      e.test_tried[0] += e.tried[i];
      e.test_right[0] += std::max(e.right[i], 0.0f);
    }
    w.write_examinee(e);
  }
}

std::vector<textbook::Item> job_items(const Job& job) {
  std::vector<textbook::Item> items;
  for (const ItemRecord& r : job.items.items)
    items.push_back({r.values[kSlope], r.values[kIntercept], r.values[kAsymptote]});
  return items;
}

std::vector<double> answers_of(const std::string& a) {
  std::vector<double> u;
  for (char c : a) u.push_back(c == '1' ? 1.0 : 0.0);
  return u;
}

double field(const std::string& line, std::size_t col, std::size_t width) {
  return std::strtod(line.substr(col - 1, width).c_str(), nullptr);
}

// The score lines of the listing: test name in columns 11-18, "|" in 43.
Lines score_lines(const Lines& l) {
  Lines out;
  for (const std::string& s : l)
    if (s.size() >= 65 && s.substr(10, 8) == "TEST0001" && s[42] == '|') out.push_back(s);
  return out;
}

// The score lines of the case scale-score file (test name in columns 8-15).
Lines sco_score_lines(const std::string& path) {
  Lines out;
  for (const std::string& s : split_lines(get_file(path)))
    if (s.size() >= 60 && s.substr(7, 8) == "TEST0001") out.push_back(s);
  return out;
}

struct Ran {
  Lines listing, scores, sco;
  Lines plot;
  std::string console;
};

Ran run_job(Job& job, const std::vector<Person>& people, unsigned threads = 0) {
  job.f.b1.SFDISP = 2;
  job.write();
  write_master(job, people);
  LaterSteps real;
  real.threads = threads;
  Ran r;
  const int rc = run_kvq3(std::vector<std::string>{job.stem}, job.console, real);
  r.console = job.console.str();
  EXPECT_EQ(rc, 0) << r.console;
  r.listing = job.listing();
  r.scores = score_lines(r.listing);
  r.sco = sco_score_lines(job.f.b1.SFNAME);
  r.plot = split_lines(get_file(job.dir / "kqxscore_file"));
  return r;
}

const std::vector<Person> kPeople = {
    {"AAAAA", "1010"}, {"BBBBB", "1100"}, {"CCCCC", "0111"}, {"DDDDD", "0001"},
    {"EEEEE", "1110"}, {"FFFFF", "0100"},
};

TEST(ScoringRun, MaximumLikelihoodAndMapAgreeWithNewtonFromTheItemFile) {
  for (const int method : {1, 3}) {
    SCOPED_TRACE(method);
    Job job;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;",
                   ">SCORE METHOD=" + std::to_string(method) + ";"};
    const Ran r = run_job(job, kPeople);
    ASSERT_EQ(r.scores.size(), kPeople.size());
    ASSERT_EQ(r.sco.size(), kPeople.size());
    const auto items = job_items(job);
    for (std::size_t e = 0; e < kPeople.size(); ++e) {
      SCOPED_TRACE(kPeople[e].answers);
      const textbook::Estimate want =
          textbook::newton(items, answers_of(kPeople[e].answers), 1.7, method == 3, 0.0, 1.0);
      EXPECT_NEAR(field(r.sco[e], 36, 12), want.theta, 1e-4);
      EXPECT_NEAR(field(r.sco[e], 48, 12), want.se, 1e-4);
      EXPECT_NEAR(field(r.scores[e], 45, 9), want.theta, 1.5e-4);
      EXPECT_NEAR(field(r.scores[e], 55, 9), want.se, 1.5e-4);
      EXPECT_EQ(r.scores[e][63], ' ');
    }
  }
}

TEST(ScoringRun, EapAgreesWithDirectSumsOverTheNormalPoints) {
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=2, NQPT=11;"};
  std::vector<Person> people = kPeople;
  people.push_back({"GGGGG", "1111"});
  people.push_back({"HHHHH", "0000"});
  const Ran r = run_job(job, people);
  ASSERT_EQ(r.sco.size(), people.size());
  // 11 points evenly over -4 .. 4, weights the normal density scaled to sum 1.
  std::vector<double> x, w;
  double sum = 0.0;
  for (int k = 0; k < 11; ++k) {
    x.push_back(-4.0 + 0.8 * k);
    w.push_back(std::exp(-x.back() * x.back() / 2.0));
    sum += w.back();
  }
  for (double& v : w) v /= sum;
  const auto items = job_items(job);
  for (std::size_t e = 0; e < people.size(); ++e) {
    SCOPED_TRACE(people[e].answers);
    const textbook::Posterior p = textbook::eap(items, answers_of(people[e].answers), 1.7, x, w);
    EXPECT_NEAR(field(r.sco[e], 36, 12), p.mean, 1e-4);
    EXPECT_NEAR(field(r.sco[e], 48, 12), p.sd, 1e-4);
    EXPECT_NEAR(field(r.sco[e], 71, 10), p.marginal, 1e-6);
    EXPECT_NEAR(field(r.scores[e], 67, 9), p.marginal, 1e-6);
  }
  // The header of EAP without FIT, and its closing rule.
  EXPECT_TRUE(has_run(r.listing, {" GROUP   SUBJECT IDENTIFICATION" + std::string(35, ' ') + "MARGINAL",
                                  " WEIGHT   TEST      TRIED  RIGHT  PERCENT     ABILITY      S.E.     PROB",
                                  " " + std::string(74, '-')}));
}

TEST(ScoringRun, EapOnTheCalibrationsDistributionReadFromItsScratchFile) {
  // The job's .T03 carries the calibration's 5 points and weights.
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=2, IDIST=3;"};
  const Ran r = run_job(job, kPeople);
  ASSERT_EQ(r.sco.size(), kPeople.size());
  const std::vector<double> x = {-2, -1, 0, 1, 2}, w = {0.1, 0.2, 0.4, 0.2, 0.1};
  const auto items = job_items(job);
  for (std::size_t e = 0; e < kPeople.size(); ++e) {
    const textbook::Posterior p = textbook::eap(items, answers_of(kPeople[e].answers), 1.7, x, w);
    EXPECT_NEAR(field(r.sco[e], 36, 12), p.mean, 1e-4);
    EXPECT_NEAR(field(r.sco[e], 48, 12), p.sd, 1e-4);
  }
  EXPECT_TRUE(has_line(r.listing, " EAP SUBJECT ESTIMATION; DISTRIBUTIONS FROM PHASE2"));
}

TEST(ScoringRun, DiagnosticsListTheHardestItemsAndTheLogProbabilities) {
  Job ml;
  ml.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1, DIA=1;"};
  // Thresholds -c/a of the four items: 0.278, 0, -0.227, -0.417.
  EXPECT_TRUE(has_run(run_job(ml, kPeople).listing,
                      {" TEST HARDEST THRESHOLD EASIEST THRESHOLD",
                       "       1       1    0.278       4   -0.417"}));

  Job eap;
  eap.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=2, NQPT=7, DIA=1;"};
  const Lines l = run_job(eap, kPeople).listing;
  const auto head = std::find(l.begin(), l.end(),
                              " ITEM BY QUAD POINT TABLE(S) RE LOG PROBABILITIES FOR EAP "
                              "ESTIMATION, TEST  TEST0001");
  ASSERT_NE(head, l.end());
  ASSERT_GT(l.end() - head, 5);
  EXPECT_EQ(head[1], " ITEM         1           2           3           4           5");
  EXPECT_EQ(head[2], "     1");
  // Item 1 at the points -3, -2, ... (below 9 points the spacing is 1): ln P
  // and ln(1 - P) with D = 1.7.
  const auto items = job_items(eap);
  for (int k = 0; k < 5; ++k) {
    const double p = textbook::prob(items[0], -3.0 + k, 1.7);
    EXPECT_NEAR(field(head[3], 9 + 12 * k, 12), std::log(p), 0.6e-5);
    EXPECT_NEAR(field(head[4], 9 + 12 * k, 12), std::log(1.0 - p), 0.6e-5);
  }
}

TEST(ScoringRun, EapOnPriorsOfQuadCommandsAndTheRectangularPrior) {
  const std::vector<double> x = {-1.5, -0.5, 0.5, 1.5}, w = {0.2, 0.3, 0.3, 0.2};
  struct Case {
    const char* name;
    Lines score;
    std::vector<double> x, w;
  };
  const Case cases[] = {
      {"one >QUAD per test and group",
       {">SCORE METHOD=2, IDIST=1, NQPT=4;",
        ">QUAD POINTS=(-1.5,-0.5,0.5,1.5), WEIGHTS=(0.2,0.3,0.3,0.2);"},
       x, w},
      {"one >QUAD for all",
       {">SCORE METHOD=2, IDIST=2, NQPT=4;",
        ">QUAD POINTS=(-1.5,-0.5,0.5,1.5), WEIGHTS=(0.2,0.3,0.3,0.2);"},
       x, w},
      {"rectangular", {">SCORE METHOD=2, IDIST=4, NQPT=5;"}, {-3.4, -1.7, 0, 1.7, 3.4},
       {0.2, 0.2, 0.2, 0.2, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Job job;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;"};
    job.command.insert(job.command.end(), c.score.begin(), c.score.end());
    const Ran r = run_job(job, kPeople);
    ASSERT_EQ(r.sco.size(), kPeople.size());
    const auto items = job_items(job);
    for (std::size_t e = 0; e < kPeople.size(); ++e) {
      const textbook::Posterior p =
          textbook::eap(items, answers_of(kPeople[e].answers), 1.7, c.x, c.w);
      EXPECT_NEAR(field(r.sco[e], 36, 12), p.mean, 1e-4);
      EXPECT_NEAR(field(r.sco[e], 48, 12), p.sd, 1e-4);
    }
  }
}

// The job as two groups of the four items, each group the six examinees of
// kPeople, scored by the command `score`.
std::vector<Person> two_groups(Job& job, const std::string& score) {
  job.f.b1.NGROUP = 2;
  job.f.b1.MODEL = 1;
  job.f.b5.NGROUP_NTOTAL = 8;
  job.f.b6.TAKEN.assign(8, -1);
  job.f.b6.GROUPNAME = {"GROUP001", "GROUP002"};
  job.f.b6.CALIBRATED = false;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", score};
  std::vector<Person> people;
  for (const Person& p : kPeople) {
    people.push_back(p);
    people.push_back({p.id, p.answers, 2});
  }
  return people;
}

// IDIST 2 reads one >QUAD command per group, as in calibration, and each
// group's prior serves every test: each group's EAP scores are its own
// posterior's, summed here.  >QUAD commands that scoring does not read are
// named in a note; too few stop the phase.
TEST(ScoringRun, SharedPriorsOfQuadCommandsAreOnePerGroup) {
  const std::vector<std::vector<double>> x = {{-1.5, -0.5, 0.5, 1.5}, {-1.0, 0.0, 1.0, 2.0}},
                                         w = {{0.2, 0.3, 0.3, 0.2}, {0.1, 0.2, 0.3, 0.4}};
  const std::string quad1 = ">QUAD POINTS=(-1.5,-0.5,0.5,1.5), WEIGHTS=(0.2,0.3,0.3,0.2);";
  const std::string quad2 = ">QUAD POINTS=(-1.0,0.0,1.0,2.0), WEIGHTS=(0.1,0.2,0.3,0.4);";
  Job job;
  const std::vector<Person> people = two_groups(job, ">SCORE METHOD=2, IDIST=2, NQPT=4;");
  job.command.push_back(quad1);
  job.command.push_back(quad2);
  job.command.push_back(quad1);
  const Ran r = run_job(job, people);
  ASSERT_EQ(r.sco.size(), people.size());
  const auto items = job_items(job);
  for (std::size_t e = 0; e < people.size(); ++e) {
    SCOPED_TRACE(e);
    const auto g = static_cast<std::size_t>(people[e].group - 1);
    const textbook::Posterior p = textbook::eap(items, answers_of(people[e].answers), 1.7, x[g], w[g]);
    EXPECT_NEAR(field(r.sco[e], 36, 12), p.mean, 1e-4);
    EXPECT_NEAR(field(r.sco[e], 48, 12), p.sd, 1e-4);
  }
  const std::string note = " ***** NOTE:   1 >QUAD COMMANDS AFTER >SCORE ARE NOT READ: SCORING READS   2";
  EXPECT_TRUE(has_line(r.listing, note));
  // Every >QUAD after >SCORE is left unread by ML; none is named when all are read.
  struct Case {
    std::string score;
    int quads;
    std::string note;
  };
  const Case cases[] = {
      {">SCORE METHOD=1, IDIST=1, PMN=(0.0,0.0), PSD=(1.0,1.0);", 2,
       " ***** NOTE:   2 >QUAD COMMANDS AFTER >SCORE ARE NOT READ: SCORING READS   0"},
      {">SCORE METHOD=2, IDIST=2, NQPT=4;", 2, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    Job other;
    const std::vector<Person> two = two_groups(other, c.score);
    for (int q = 0; q < c.quads; ++q) other.command.push_back(q == 0 ? quad1 : quad2);
    const Ran again = run_job(other, two);
    bool noted = false;
    for (const std::string& l : again.listing) noted = noted || l.find(">QUAD COMMANDS AFTER >SCORE") != std::string::npos;
    if (c.note.empty()) {
      EXPECT_FALSE(noted);
    } else {
      EXPECT_TRUE(has_line(again.listing, c.note));
    }
  }
}

TEST(ScoringRun, TwoGroupsScoreOnTheirOwnPriors) {
  // EAP: the points stay on -4 .. 4 and each group's prior is in its weights;
  // MAP: each group's prior mean and S.D.
  for (const int method : {2, 3}) {
    SCOPED_TRACE(method);
    Job job;
    const std::vector<Person> people = two_groups(
        job, ">SCORE METHOD=" + std::to_string(method) + ", NQPT=11, PMN=(0.0,0.5), PSD=(1.0,1.5);");
    const Ran r = run_job(job, people);
    ASSERT_EQ(r.sco.size(), people.size());
    const auto items = job_items(job);
    const double mean[] = {0.0, 0.5}, sd[] = {1.0, 1.5};
    for (std::size_t e = 0; e < people.size(); ++e) {
      SCOPED_TRACE(e);
      const int g = people[e].group - 1;
      const std::vector<double> u = answers_of(people[e].answers);
      double theta = 0.0, se = 0.0;
      if (method == 2) {
        std::vector<double> x, w;
        double sum = 0.0;
        for (int k = 0; k < 11; ++k) {
          x.push_back(-4.0 + 0.8 * k);
          const double z = (x.back() - mean[g]) / sd[g];
          w.push_back(std::exp(-z * z / 2.0));
          sum += w.back();
        }
        for (double& v : w) v /= sum;
        const textbook::Posterior p = textbook::eap(items, u, 1.7, x, w);
        theta = p.mean;
        se = p.sd;
      } else {
        const textbook::Estimate t = textbook::newton(items, u, 1.7, true, mean[g], sd[g]);
        theta = t.theta;
        se = t.se;
      }
      EXPECT_NEAR(field(r.sco[e], 36, 12), theta, 1e-4);
      EXPECT_NEAR(field(r.sco[e], 48, 12), se, 1e-4);
      EXPECT_EQ(std::atoi(r.plot[e + 2].substr(0, 3).c_str()), g + 1);
    }
  }
}

TEST(ScoringRun, GroupPriorsFarFromThePointsStillScoreEveryExaminee) {
  // A mean far off the points -4 .. 4, or an S.D. far below their spacing,
  // underflows every normal weight of group 1: its weights are taken
  // relative to the largest, so they gather on the points nearest the mean.
  struct Case {
    const char* priors;
    double mean[2], sd[2];
  };
  for (const Case& c : {Case{"PMN=(45,0)", {45.0, 0.0}, {1.0, 1.0}},
                        Case{"PMN=(-100,0)", {-100.0, 0.0}, {1.0, 1.0}},
                        Case{"PSD=(0.01,1)", {0.0, 0.0}, {0.01, 1.0}}}) {
    SCOPED_TRACE(c.priors);
    Job job;
    const std::vector<Person> people = two_groups(job, std::string(">SCORE METHOD=2, NQPT=10, ") + c.priors + ";");
    const Ran r = run_job(job, people);
    for (const std::string& l : r.listing) EXPECT_EQ(l.find("NaN"), std::string::npos) << l;
    ASSERT_EQ(r.sco.size(), people.size());
    const auto items = job_items(job);
    for (std::size_t e = 0; e < people.size(); ++e) {
      SCOPED_TRACE(e);
      const int g = people[e].group - 1;
      std::vector<double> x, lw;
      for (int k = 0; k < 10; ++k) {
        x.push_back(-4.0 + 8.0 * k / 9.0);
        const double z = (x.back() - c.mean[g]) / c.sd[g];
        lw.push_back(-z * z / 2.0);
      }
      const double top = *std::max_element(lw.begin(), lw.end());
      std::vector<double> w;
      double sum = 0.0;
      for (double v : lw) sum += std::exp(v - top);
      for (double v : lw) w.push_back(std::exp(v - top) / sum);
      const textbook::Posterior p = textbook::eap(items, answers_of(people[e].answers), 1.7, x, w);
      EXPECT_NEAR(field(r.sco[e], 36, 12), p.mean, 1e-4);
      // A posterior on one point: its S.D. is 0 (the sums may leave a
      // rounding error below it).
      EXPECT_NEAR(field(r.sco[e], 48, 12), std::isnan(p.sd) ? 0.0 : p.sd, 1e-4);
    }
  }
}

TEST(ScoringRun, ListingLinesAndFilesFollowTheirColumns) {
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1;"};
  const Ran r = run_job(job, {{"AB123", "1010"}});
  // Identification line: group in 2-4, identification from 7, "|" in 43 and 65.
  EXPECT_TRUE(has_line(r.listing, "   1  AB123" + std::string(31, ' ') + "|" + std::string(21, ' ') + "|"));
  const std::string& s = r.scores.at(0);
  EXPECT_EQ(s.substr(0, 18), "   1.00   TEST0001");
  EXPECT_EQ(s.substr(18, 14), "      4      2");
  EXPECT_EQ(s.substr(32, 11), "    50.00 |");
  EXPECT_EQ(s.size(), 65u);
  // The case scale-score file: title, identification, score line.
  const Lines sco = split_lines(get_file(job.f.b1.SFNAME));
  ASSERT_EQ(sco.size(), 4u);
  EXPECT_EQ(sco[0].substr(0, 25), "A SMALL JOB OF FOUR ITEMS");
  EXPECT_EQ(sco[2], "  1  AB123");
  EXPECT_EQ(sco[3].substr(0, 35), "  1.00 TEST0001    4    2     50.00");
  EXPECT_EQ(sco[3].size(), 80u);
  // kqxscore_file as the plot readers take it: group 1-3, weight 4-9 (2
  // decimals), score 10-21 and percent 22-33 (6 decimals).
  ASSERT_EQ(r.plot.size(), 3u);
  const std::string& p = r.plot[2];
  EXPECT_EQ(std::atoi(p.substr(0, 3).c_str()), 1);
  EXPECT_EQ(p.substr(3, 6), "  1.00");
  EXPECT_EQ(p.substr(9, 12), sco[3].substr(35, 12));
  EXPECT_EQ(p.substr(21, 12), "   50.000000");
  EXPECT_EQ(p.size(), 33u);
}

TEST(ScoringRun, DomainScoresAndTheEmptyStandardErrorOfAnUnscoredTest) {
  Job job;
  const std::string dom = job.dir / "job.dom";
  // Two domain items of equal weight: slope, threshold, asymptote.
  put_file(dom, "'(F5.1,3F8.3)'\n  1.0   1.000  -0.500   0.200\n  1.0   0.800   1.250   0.000\n");
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1, DOMAIN=2,",
                 "  FILE='" + dom + "';"};
  const Ran r = run_job(job, {{"AAAAA", "1010"}, {"BBBBB", "...."}});
  ASSERT_EQ(r.sco.size(), 2u) << r.console;
  const double theta = field(r.sco[0], 36, 12), se = field(r.sco[0], 48, 12);
  const textbook::Item d1{1.0, 0.5, 0.2}, d2{0.8, -1.0, 0.0};
  const double p1 = textbook::prob(d1, theta, 1.7), p2 = textbook::prob(d2, theta, 1.7);
  const double ps1 = (p1 - 0.2) / 0.8;
  const double want = 50.0 * (p1 + p2);
  // 100 D SE sum w (1 - P*)(1 - g) a P*.
  const double want_se =
      1.7 * 100.0 * se * 0.5 * ((1.0 - ps1) * 0.8 * 1.0 * ps1 + (1.0 - p2) * 0.8 * p2);
  // The identification lines: domain score in 44-52, its S.E. in 54-62.
  const Lines sco = split_lines(get_file(job.f.b1.SFNAME));
  ASSERT_EQ(sco.size(), 6u);
  ASSERT_GE(sco[2].size(), 63u);
  EXPECT_NEAR(field(sco[2], 45, 9), want, 0.006);
  EXPECT_NEAR(field(sco[2], 55, 9), want_se, 0.006);
  EXPECT_EQ(sco[2].substr(42, 1), "|");
  // Nothing tried: no S.E., so its field is left empty.
  EXPECT_EQ(sco[4].size(), 53u);
  // In the listing the domain fields are written after the "|" of column
  // 43, and the blank before them takes its place (as the layout has it).
  Lines ids;
  for (const std::string& l : r.listing)
    if (l.size() == 65 && l[64] == '|' && l.starts_with("   1  ")) ids.push_back(l);
  ASSERT_EQ(ids.size(), 2u);
  EXPECT_NEAR(field(ids[0], 44, 9), want, 0.006);
  EXPECT_NEAR(field(ids[0], 54, 9), want_se, 0.006);
  EXPECT_EQ(ids[1].substr(52, 12), std::string(12, ' '));
}

TEST(ScoringRun, NoprintListsTheFirstThreeAndSavesAll) {
  // Without rescaling the first pass lists three; the rescaled pass two.
  for (const auto& [score, listed] : {std::pair{">SCORE METHOD=1, NOPRINT;", 3u},
                                      std::pair{">SCORE METHOD=1, NOPRINT, RSCTYPE=1;", 2u}}) {
    SCOPED_TRACE(score);
    Job job;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", score};
    const Ran r = run_job(job, kPeople);
    EXPECT_EQ(r.scores.size(), listed);
    EXPECT_EQ(r.sco.size(), kPeople.size());
    EXPECT_EQ(r.plot.size(), kPeople.size() + 2);
  }
}

// No more examinees than the cap (999999; lowered here so that a few pass
// it) are scored or counted, a refused one among them; the examinees after
// it are said, on the listing and the console.
TEST(ScoringRun, ExamineesBeyondTheCapAreNeitherScoredNorCounted) {
  struct Case {
    int cap;
    bool refuse_second;  // the second examinee's group out of range
    std::size_t scored;
    int left;  // 0: no warning
  };
  for (const Case& c : {Case{4, false, 4, 2}, Case{4, true, 3, 2}, Case{6, false, 6, 0}, Case{5, false, 5, 1}}) {
    for (const char* score : {">SCORE METHOD=1;", ">SCORE METHOD=1, RSCTYPE=3;"}) {
      SCOPED_TRACE(std::to_string(c.cap) + (c.refuse_second ? " refused " : " ") + score);
      const ScopedExamineeCap cap(c.cap);
      Job job;
      job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", score};
      std::vector<Person> people = kPeople;
      if (c.refuse_second) people[1].group = 3;
      const Ran r = run_job(job, people);
      EXPECT_EQ(r.sco.size(), c.scored);
      EXPECT_EQ(r.plot.size(), c.scored + 2);
      const std::string warning = " **** WARNING  ONLY THE FIRST " + std::to_string(c.cap) +
                                  " EXAMINEES OF THE MASTER DATA ARE READ:";
      EXPECT_EQ(has_line(r.listing, warning), c.left > 0);
      EXPECT_EQ(r.console.find(warning) != std::string::npos, c.left > 0) << r.console;
      if (c.left > 0) {
        EXPECT_TRUE(has_line(r.listing, "      " + std::to_string(c.left) + " MORE ON " + job.f.b1.MFNAME +
                                            " ARE NOT USED ****"));
      }
    }
  }
}

TEST(ScoringRun, SampleRescalingGivesTheScoresTheAskedMean) {
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;",
                 ">SCORE METHOD=2, NQPT=11, RSCTYPE=3, SCALE=10, LOCATION=50;"};
  const Ran r = run_job(job, kPeople);
  ASSERT_EQ(r.sco.size(), kPeople.size());
  double sum = 0.0;
  for (const std::string& l : r.sco) sum += field(l, 36, 12);
  EXPECT_NEAR(sum / static_cast<double>(kPeople.size()), 50.0, 1e-4);
  EXPECT_TRUE(has_line(r.listing, " RESCALING WITH RESPECT TO SAMPLE DISTRIBUTION"));
  // The rescaled item parameter file follows the scores.
  EXPECT_TRUE(has_line(r.listing, " TEST    TEST0001;  RESCALED ITEM PARAMETERS "));
}

TEST(ScoringRun, UnscoredAndUncalibratedTestsAreMarked) {
  Job job;
  job.f.b6.SEL = {0};  // the calibration did not take the test
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1;"};
  const Ran r = run_job(job, {{"AAAAA", "...."}, {"BBBBB", "1010"}});
  ASSERT_EQ(r.scores.size(), 2u);
  // Nothing tried: 999.0 for score and S.E., with the score mark.
  EXPECT_EQ(r.scores[0].substr(8, 1), "*");
  EXPECT_EQ(r.scores[0].substr(42), "|  999.0000  999.0000*|");
  EXPECT_EQ(r.scores[1][63], ' ');
  EXPECT_TRUE(has_line(r.listing, " NOTE: THE '*' INDICATES THAT THE TEST IS NOT CALIBRATED."));
  EXPECT_EQ(r.sco[0].substr(35, 25), "  999.000000  999.000000*");
}

TEST(ScoringRun, ExamineesWithAGroupOutOfRangeAreRefusedAndCounted) {
  Job job;
  job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1;"};
  const Ran r = run_job(job, {{"AAAAA", "1010"}, {"BBBBB", "1100", 2}, {"CCCCC", "0110", 0},
                              {"DDDDD", "0111"}});
  EXPECT_EQ(r.scores.size(), 2u);
  EXPECT_TRUE(has_run(r.listing, {" **** WARNING          2 EXAMINEES OF THE MASTER DATA WITH A GROUP",
                                  "      NUMBER OUT OF RANGE ARE NOT SCORED ****"}));
}

// Examinees whose ML or MAP score is still stepping at the iteration limit
// are counted in a warning after the scores; they keep the last step's score.
TEST(ScoringRun, ScoresNotConvergedAtTheIterationLimitAreCounted) {
  struct Case {
    std::string score;
    std::string warning;  // empty: none
  };
  const Case cases[] = {
      {">SCORE METHOD=1, ITERATIONS=1;",
       " **** WARNING          6 EXAMINEES WITH A SCORE NOT CONVERGED IN 1 ITERATIONS:"},
      {">SCORE METHOD=3, ITERATIONS=2;",
       " **** WARNING          6 EXAMINEES WITH A SCORE NOT CONVERGED IN 2 ITERATIONS:"},
      {">SCORE METHOD=1;", ""},
      {">SCORE METHOD=3;", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.score);
    Job job;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", c.score};
    const Ran r = run_job(job, kPeople);
    EXPECT_EQ(r.scores.size(), kPeople.size());
    if (c.warning.empty()) {
      for (const std::string& l : r.listing) EXPECT_EQ(l.find("NOT CONVERGED"), std::string::npos) << l;
    } else {
      EXPECT_TRUE(has_run(r.listing, {c.warning,
                                      "      THE LAST ITERATION'S SCORE IS KEPT; >SCORE ITERATIONS "
                                      "RAISES THE LIMIT ****"}));
      EXPECT_NE(r.console.find(c.warning), std::string::npos);
    }
  }
}

TEST(ScoringRun, MasterFilesWithoutExamineesOrThatDoNotFit) {
  // No examinee: the files get their titles only, the run ends normally.
  {
    Job job;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1;"};
    const Ran r = run_job(job, {});
    EXPECT_TRUE(r.sco.empty());
    EXPECT_EQ(r.plot.size(), 2u);
  }
  // A file of another run (posterior S.D.s in its records) and a file cut
  // inside an examinee stop the phase naming the record.
  struct Case {
    const char* name;
    bool ext_post;
    bool cut;
    const char* message;
  };
  for (const Case& c : {Case{"other layout", true, false, "RECORD 3 (EXAMINEE 1): 44 BYTES WHERE THIS RUN EXPECTS 40"},
                        Case{"cut", false, true, "RECORD 4 (EXAMINEE 1): THE FILE ENDS HERE"}}) {
    SCOPED_TRACE(c.name);
    Job job;
    job.f.b1.SFDISP = 2;
    job.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1;"};
    job.write();
    {
      RecordFile mf(job.f.b1.MFNAME, How::Replace);
      DataFileWriter w(mf, c.ext_post);
      DataFileHeader h;
      h.title = job.f.b1.TITLE;
      h.nid = job.f.b1.NIDCHAR;
      h.subtests = {{"TEST0001", 4}};
      w.write_header(h);
      Examinee e;
      e.reset(w.shape());
      w.write_examinee(e);
    }
    if (c.cut) {  // drop the examinee's second record
      const std::string bytes = get_file(job.f.b1.MFNAME);
      put_file(job.f.b1.MFNAME, bytes.substr(0, bytes.size() - (8 * 4 + 8)));
    }
    LaterSteps real;
    EXPECT_EQ(run_kvq3(std::vector<std::string>{job.stem}, job.console, real), 1);
    const std::string listing = get_file(job.f.b3.PH3NAME);
    EXPECT_NE(listing.find(c.message), std::string::npos) << listing;
    EXPECT_NE(listing.find(" **** PHASE 3 ABORTED."), std::string::npos);
  }
}

TEST(ScoringRun, MlScoreHeldAtItsBoundIsMarkedAfterRescaling) {
  // A score held at mu +/- 4 sigma gets the S.E. 999.0; in the rescaled pass
  // the mark follows it, and the score itself is rescaled.
  Job plain, rescaled;
  const std::vector<Person> people = {{"AAAAA", "1010"}, {"BBBBB", "1111"}, {"CCCCC", "0110"}};
  plain.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">SCORE METHOD=1, PSD=0.2;"};
  rescaled.command = {">GLOBAL DFNAME='job.dat', NPARM=2;",
                      ">SCORE METHOD=1, PSD=0.2, RSCTYPE=1, SCALE=2.0, LOCATION=1.0;"};
  const Ran a = run_job(plain, people), b = run_job(rescaled, people);
  ASSERT_EQ(a.sco.size(), 3u);
  ASSERT_EQ(b.sco.size(), 3u);
  for (std::size_t e = 0; e < 3; ++e) {
    SCOPED_TRACE(e);
    const double theta = field(a.sco[e], 36, 12), se = field(a.sco[e], 48, 12);
    EXPECT_NEAR(field(b.sco[e], 36, 12), 2.0 * theta + 1.0, 2e-6);
    if (se == 999.0) {
      EXPECT_EQ(field(b.sco[e], 48, 12), 999.0);
      EXPECT_EQ(b.sco[e][59], '*');
    } else {
      EXPECT_NEAR(field(b.sco[e], 48, 12), 2.0 * se, 2e-6);
    }
  }
  // The perfect score climbs past 4 prior S.D.s: held at 0.8, and marked in
  // the first pass as well.
  EXPECT_EQ(field(a.sco[1], 36, 12), 0.8);
  EXPECT_EQ(field(a.sco[1], 48, 12), 999.0);
  EXPECT_EQ(a.sco[1][59], '*');
  EXPECT_EQ(a.scores[1][63], '*');
  EXPECT_TRUE(has_line(b.listing, " RESCALING WITH USER-SUPPLIED LINEAR TRANSFORMATION"));
}

TEST(ScoringRun, ThreadsChangeNoFigure) {
  std::vector<Person> people;
  const char* patterns[] = {"1010", "1100", "0111", "0001", "1111", "0000", "1o01", "01.1"};
  for (int e = 0; e < 2000; ++e) {
    char id[6];
    std::snprintf(id, sizeof id, "%05d", e);
    people.push_back({id, patterns[(e * 7 + e / 3) % 8], 1, 1.0f});
  }
  for (const char* method : {"2, FIT", "1"}) {
    SCOPED_TRACE(method);
    Job one, many;
    const std::string cmd = std::string(">SCORE METHOD=") + method + ", NQPT=15, NOPRINT;";
    one.command = many.command = {">GLOBAL DFNAME='job.dat', NPARM=2;", cmd};
    const Ran a = run_job(one, people, 1), b = run_job(many, people, 4);
    ASSERT_EQ(a.sco.size(), people.size());
    EXPECT_EQ(a.sco, b.sco);
    EXPECT_EQ(a.plot, b.plot);
    // The statistics after the pass (sums in examinee order) agree too.
    auto after_scores = [](const Lines& l) {
      for (std::size_t i = 0; i < l.size(); ++i)
        if (l[i].starts_with(" SUMMARY STATISTICS")) return Lines(l.begin() + i, l.end() - 4);
      return Lines{};
    };
    EXPECT_FALSE(after_scores(a.listing).empty());
    EXPECT_EQ(after_scores(a.listing), after_scores(b.listing));
  }
}

}  // namespace
}  // namespace kvq::p3
