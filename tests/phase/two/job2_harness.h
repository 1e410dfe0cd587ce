// Small phase-2 jobs of our own: a command file, the interface file in phase
// 1's layout (written with the shared record structs), a calibration data
// file of generated responses and an item parameter file, in a fresh folder
// that is the working folder of the run.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <array>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/data_file.h"
#include "common/files/file_names.h"
#include "common/formats/interface_b.h"
#include "common/formats/interface_file.h"
#include "common/formats/item_param_file.h"
#include "common/files/run_names.h"
#include "common/formats/latent_records.h"
#include "common/files/record_file.h"
#include "common/files/run_names.h"
#include "two/run/main_program2.h"
#include "two/run/run_context2.h"

namespace kvq::testing {

class InFolder2 {
 public:
  explicit InFolder2(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder2() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

struct Job2 {
  // Subtests in run order: length and whether a variant subtest follows.
  struct Test {
    std::string name;
    int length;
    int variant_length = 0;  // a variant subtest of this length follows
  };
  std::vector<Test> tests{{"TESTA", 6}};
  int ngroup = 1;
  int model = 0;
  int nparm = 2;
  int nalt = 4;
  int nterms = 1;  // MAXPOWER (drift terms)
  int examinees = 60;
  int ifdisp = 0;  // item parameter file disposition (1 and 3: not replaced)
  std::string command = ">CALIB NQPT=5, CHISQUARE=(20,4);\n";
  std::vector<std::string> group_names{"GROUP1  "};

  // Response of examinee e to run item j (1-based), in the generated data;
  // -1 marks an item not presented (tried 0).
  std::function<int(int e, int j)> response;
  std::function<int(int e)> group_of = [](int) { return 1; };
  // Starting values per run item: slope, intercept; mark.
  std::function<double(int j)> slope = [](int) { return 1.0; };
  std::function<char(int j)> mark = [](int) { return '1'; };
  std::function<double(int j)> intercept = [](int j) { return 0.1 * j; };
  std::function<double(int j)> asymptote = [](int) { return 0.0; };  // value 9 of the record
  std::array<std::string, 2> file_title{"TITLE LINE ONE", "TITLE LINE TWO"};
  std::vector<std::int32_t> file_lengths;  // empty: the run's
  double file_tag = 0.0;  // value 12 of every item record (phase 2's new records hold 0)
  bool save_pdi = false, save_gra = false, save_cov = false;  // >SAVE named these files
  std::vector<std::int32_t> fix;  // >TEST FIX flags (NTOTAL), empty: none
  std::vector<float> difint;      // model 2: NGROUP x NTOTAL
  bool engine = false;            // the calibration cycles run (else the stand-in)
  bool normal = true;             // normal metric (D = 1.7), else logistic
  bool external = false;          // posterior means and S.D.s on the data file
  // The external posterior of examinee e (mean, S.D.).
  std::function<std::pair<float, float>(int e)> posterior = [](int e) {
    return std::pair<float, float>{-2.0f + 4.0f * ((e * 37) % 61) / 60.0f, 0.4f};
  };

  int ntest() const {
    int n = 0;
    for (const Test& t : tests) n += t.variant_length > 0 ? 2 : 1;
    return n;
  }
  int nmain() const { return static_cast<int>(tests.size()); }
  std::vector<std::int32_t> lengths() const {
    std::vector<std::int32_t> v;
    for (const Test& t : tests) {
      v.push_back(t.length);
      if (t.variant_length > 0) v.push_back(t.variant_length);
    }
    return v;
  }
  std::vector<std::string> names() const {
    std::vector<std::string> v;
    for (const Test& t : tests) {
      v.push_back(t.name);
      if (t.variant_length > 0) v.push_back(t.name.substr(0, 6) + "VR");
    }
    return v;
  }
  int ntotal() const {
    int n = 0;
    for (int l : lengths()) n += l;
    return n;
  }

  // A deterministic response: right when the examinee's ability passes the
  // item's location, with a little noise from a small generator.
  static int default_response(int e, int j) {
    const double theta = -2.0 + 4.0 * ((e * 37) % 61) / 60.0;
    const double b = -1.2 + 0.45 * ((j - 1) % 6);
    std::uint32_t h = static_cast<std::uint32_t>(e * 7919 + j * 104729) * 2654435761u;
    const double u = (h >> 8) / 16777216.0;
    const double p = 1.0 / (1.0 + std::exp(-1.7 * (theta - b)));
    return u < p ? 1 : 0;
  }

  void write(const TempDir& dir) const {
    using namespace common;
    const int nt = ntest(), ntot = ntotal();
    put_file(dir / "job.KVQ", "TITLE LINE ONE\nTITLE LINE TWO\n" + command);
    const RunFileNames rn = form_run_names("job");
    std::string title(160, ' ');
    title.replace(0, 14, "TITLE LINE ONE");
    title.replace(80, 14, "TITLE LINE TWO");

    // Calibration data file.
    {
      RecordFile f(dir / "cf.dat", How::Replace);
      DataFileWriter w(f, external);
      DataFileHeader h;
      h.title = title;
      h.nid = 3;
      for (std::size_t i = 0; i < lengths().size(); ++i) h.subtests.push_back({names()[i], lengths()[i]});
      w.write_header(h);
      Examinee ex;
      for (int e = 0; e < examinees; ++e) {
        ex.reset(w.shape());
        char id[4];
        std::snprintf(id, sizeof id, "%03d", e % 1000);
        ex.id.clear();
        for (int k = 0; k < 3; ++k) ex.id += std::string(1, id[k]) + "   ";
        for (int t = 0; t < nt; ++t) {
          ex.group[static_cast<std::size_t>(t)] = group_of(e);
          if (external) {
            ex.value[static_cast<std::size_t>(t)] = posterior(e).first;
            ex.post_sd[static_cast<std::size_t>(t)] = posterior(e).second;
          }
        }
        for (int j = 1; j <= ntot; ++j) {
          const int r = response ? response(e, j) : default_response(e, j);
          ex.tried[static_cast<std::size_t>(j - 1)] = r < 0 ? 0.0f : 1.0f;
          ex.right[static_cast<std::size_t>(j - 1)] = r < 0 ? 0.0f : static_cast<float>(r);
        }
        w.write_examinee(ex);
      }
      f.flush();
    }
    // Item parameter file.
    {
      ItemParamFile ipf;
      ipf.title = file_title;
      ipf.lengths = file_lengths.empty() ? lengths() : file_lengths;
      int j = 0;
      for (std::size_t t = 0; t < lengths().size(); ++t) {
        for (int i = 0; i < lengths()[t]; ++i) {
          ++j;
          ItemRecord r;
          const std::string digits = std::to_string(10000 + j).substr(1);
          r.name = "ITEM" + digits;
          r.test = names()[t];
          r.values[kSlope] = slope(j);
          r.values[kIntercept] = intercept(j);
          const double b = -intercept(j) / slope(j);
          r.values[kThreshold] = std::abs(b) < 9999.0 ? b : 0.0;
          r.values[kLoading] = 1.0 / slope(j);
          r.values[kAsymptote] = asymptote(j);
          r.values[kSeSixth] = file_tag;
          r.number = j;
          r.mark = mark(j);
          ipf.items.push_back(r);
        }
      }
      std::string text;
      format_item_file(ipf, text);
      put_file(dir / "job.PRM", text);
    }
    // Interface file, layout A.
    {
      t99::InterfaceHead h;
      t99::RecordA1& a1 = h.a1;
      a1.DFUNIT = 5;
      a1.MFUNIT = 11;
      a1.CFUNIT = 12;
      a1.IFUNIT = 13;
      a1.SFUNIT = 15;
      a1.POSUNIT = 16;
      a1.scratch = rn.scratch;
      a1.IFDISP = ifdisp;
      a1.NTEST = nt;
      a1.NTOTAL = ntot;
      a1.NIDCHAR = 3;
      a1.NPARM = nparm;
      a1.NGROUP = ngroup;
      a1.NFORM = 1;
      a1.TESTLEN_ptr = 10;
      a1.TESTNAME_ptr = 6;
      a1.TITLE = title;
      a1.MFNAME = "mf.dat";
      a1.CFNAME = "cf.dat";
      a1.IFNAME = "job.PRM";
      a1.SFNAME = "job.SCO";
      a1.CMDNAME = rn.CMDNAME;
      a1.PH1NAME = rn.PH1NAME;
      a1.PH2NAME = rn.PH2NAME;
      a1.PH3NAME = rn.PH3NAME;
      h.a2.COV = save_cov ? t99::SaveFile{"job.COV", 2, 20} : t99::SaveFile{"", 0, 20};
      h.a2.EXP = {"", 0, 21};
      h.a2.TST = {"", 0, 22};
      h.a2.GRA = save_gra ? t99::SaveFile{"job.GRA", 2, 23} : t99::SaveFile{"", 0, 23};
      h.a2.DRI = {"", 0, 24};
      h.a2.DIF = {"", 0, 25};
      h.a2.PDI = save_pdi ? t99::SaveFile{"job.PDI", 2, 26} : t99::SaveFile{"", 0, 26};
      h.a3.NUMNEXT = 10 + nt;
      h.a3.CHARNEXT = 11 + 2 * nt;
      h.a3.TESTLEN = lengths();
      h.a3.P3FLAG.assign(static_cast<std::size_t>(nt), nparm == 3 ? 1 : 0);
      h.a3.TESTNAME = names();
      for (const Test& t : tests) {
        h.a3.VARFLAG.push_back(t.variant_length > 0 ? 1 : 0);
        if (t.variant_length > 0) h.a3.VARFLAG.push_back(0);
      }
      h.a4 = {nalt, examinees, normal, false, 0.0f, 0.0f, false};
      for (const Test& t : tests) h.a4.VARTEST = h.a4.VARTEST || t.variant_length > 0;
      h.a5 = {model, nterms, nmain(), 0, false, external, false};
      h.a5.NAMESEAL = t99::names_seal(h.a1, h.a2);
      const std::size_t nt = static_cast<std::size_t>(ntot), ng = static_cast<std::size_t>(ngroup);
      t99::RecordA6 a6;
      a6.MIDPOW.assign(ng * ng, 0.0);
      for (std::size_t g = 0; g < ng; ++g) a6.MIDPOW[g * ng] = 1.0;
      a6.INGRP.assign(ng * nt, -1);
      for (std::size_t p = 0; p < nt; ++p) a6.FORMPOS.push_back(static_cast<std::int32_t>(p + 1));
      a6.ITEMNUM.assign(nt, 0);
      a6.GROUPNAME.assign(group_names.begin(), group_names.begin() + ngroup);
      a6.ITEMFIX = fix.empty() ? std::vector<std::int32_t>(nt, 0) : fix;
      a6.IFSUMS = line_sums(dir / "job.PRM");  // as phase 1 leaves them
      RecordFile f(dir / "job.T99", How::Replace);
      f.set_seal(Seal::Records);
      RecordOut o;
      auto rec = [&](auto&& put) {
        o.clear();
        put();
        f.write(o);
      };
      rec([&] { t99::put(o, h.a1); });
      rec([&] { t99::put(o, h.a2); });
      rec([&] { t99::put(o, h.a3); });
      rec([&] { t99::put(o, h.a4); });
      rec([&] { t99::put(o, h.a5); });
      rec([&] { t99::put(o, a6); });
      if (model == 2) {
        t99::RecordA7 a7;
        a7.DIFPAR = difint;
        rec([&] { t99::put(o, a7, model); });
      } else if (model == 3) {
        t99::RecordA7 a7;
        a7.DRIFTA = a7.DRIFTB = a7.DRIFTC = std::vector<double>(nt, 0.0);
        rec([&] { t99::put(o, a7, model); });
      }
      f.flush();
    }
  }
};

struct Run2 {
  int status = 0;
  std::string console;
  std::string listing;
};

// The set-up tests run with the stand-in cycles (starting values kept,
// latent records from the prior); `engine` runs the calibration itself.
inline Run2 run_kvq2_in(const TempDir& dir, std::vector<std::string> args = {"job"},
                        bool engine = false) {
  InFolder2 here(dir.path());
  std::ostringstream console;
  Run2 r;
  r.status = p2::run_kvq2(args, console, engine ? p2::CycleRoutine{} : p2::CycleRoutine{p2::stand_in_cycles});
  r.console = console.str();
  r.listing = get_file(dir / "job.PH2");
  return r;
}

inline Run2 run_job2(const TempDir& dir, const Job2& job) {
  job.write(dir);
  return run_kvq2_in(dir, {"job"}, job.engine);
}

// The latent-distribution records phase 2 left: the head, then every pair.
struct LatentDump {
  std::int32_t ngroup = -1, npoints = -1;
  std::vector<common::LatentDistribution> sets;
  bool damaged = false;
};

inline LatentDump read_latent(const TempDir& dir) {
  using namespace common;
  LatentDump d;
  RecordFile t03(dir / "job.T03", How::Existing), t94(dir / "job.T94", How::Existing);
  t03.set_seal(Seal::Records);
  t94.set_seal(Seal::Records);
  if (take_t03_head(t03, d.ngroup, d.npoints) != LatentRead::Ok) return d;
  for (;;) {
    LatentDistribution x;
    const LatentRead r = take_latent(t03, t94, d.npoints, x);
    if (r == LatentRead::End) break;
    if (r == LatentRead::Damaged) {
      d.damaged = true;
      break;
    }
    d.sets.push_back(x);
  }
  return d;
}

inline common::ItemParamFile read_items(const TempDir& dir) {
  common::ItemFileRead r = common::read_item_file_text(get_file(dir / "job.PRM"));
  EXPECT_TRUE(r.ok()) << (r.error ? r.error->text() : "");
  return r.file;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline bool contains(const std::string& text, std::string_view what) {
  return text.find(what) != std::string::npos;
}

}  // namespace kvq::testing
