// The files that phases 1 and 2 leave for phase 3, made in a test folder
// through the shared writers: the interface file (layout B), the item
// parameter file, the master data file, and the command file.
#pragma once

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/data_file.h"
#include "common/formats/interface_b.h"
#include "common/formats/item_param_file.h"
#include "common/formats/latent_records.h"
#include "three/run/driver.h"
#include "run_harness.h"

namespace kvq::testing {

// Records which later steps the body called, in order.
class StepRecorder : public p3::LaterSteps {
 public:
  std::vector<std::string> calls;
  void EAPSET(p3::RunContext&) override { calls.push_back("EAPSET"); }
  void HARDEZ(p3::RunContext&) override { calls.push_back("HARDEZ"); }
  void SCORE3(p3::RunContext&) override { calls.push_back("SCORE3"); }
  void RESCPR(p3::RunContext&) override { calls.push_back("RESCPR"); }
  void FORMDF(p3::RunContext&) override { calls.push_back("FORMDF"); }
  void INFO3(p3::RunContext&) override { calls.push_back("INFO3"); }
};

// A job of one main test of four items and one group, as phase 2 leaves it.
class Job {
 public:
  // `relative`: the files are named relative to the job's folder, which the
  // caller makes the current folder (as the phases are started there).
  explicit Job(std::string_view name = "job", bool relative = false) {
    using namespace common;
    stem = relative ? std::string(name) : dir / name;
    t99::RecordB1& b1 = f.b1;
    b1.MFUNIT = 21;
    b1.CFUNIT = 22;
    b1.IFUNIT = 31;
    b1.SFUNIT = 41;
    b1.POSUNIT = 42;
    b1.NTEST = b1.NMAIN = 1;
    b1.NTOTAL = 4;
    b1.NIDCHAR = 5;
    b1.NPARM = 2;
    b1.NSU = 3;
    b1.NFORM = 1;
    b1.NGROUP = 1;
    b1.MODEL = 0;
    b1.CMDUNIT = 5;
    b1.LIST3 = 57;
    b1.TITLE = pad("A SMALL JOB OF FOUR ITEMS", 80) + "SECOND TITLE LINE";
    b1.MFNAME = stem + ".MF";
    b1.CFNAME = stem + ".CF";
    b1.IFNAME = stem + ".PAR";
    b1.SFNAME = stem + ".SCO";
    t99::RecordB3& b3 = f.b3;
    b3.CMDNAME = stem + ".KVQ";
    b3.PH3NAME = stem + ".PH3";
    b3.T02 = stem + ".T02";
    b3.T03 = stem + ".T03";
    b3.T14 = stem + ".T14";
    b3.T97 = stem + ".T97";
    b3.T88 = stem + ".T88";
    b3.T96 = stem + ".T96";
    b3.T98 = stem + ".T98";
    b3.T94 = stem + ".T94";
    b3.T95 = stem + ".T95";
    f.b4.NUMNEXT = 1000;
    f.b4.CHARNEXT = 15;
    f.b4.TESTLEN = {4};
    f.b4.P3FLAG = {0};
    f.b4.TESTNAME = {"TEST0001"};
    f.b4.VARFLAG = {0};
    f.b5 = {2, 3, true, false, -4.0f, 4.0f, 4, 4, false};
    t99::RecordB6& b6 = f.b6;
    b6.SEL = {1};
    b6.TAKEN = {-1, -1, -1, -1};
    b6.FORMPOS = {1, 2, 3, 4};
    b6.ITEMINT = {1, 2, 3, 4};
    b6.COVCOUNT = {4};
    b6.ITEMNUM = {1, 2, 3, 4};
    b6.ITEMNAME = {"ITEM0001", "ITEM0002", "ITEM0003", "ITEM0004"};
    b6.GROUPNAME = {"GROUP001"};
    b6.SELECTED = true;
    b6.REF = 1;
    b6.CALIBRATED = true;

    for (int i = 1; i <= 4; ++i) {
      ItemRecord r;
      r.name = "ITEM000" + std::to_string(i);
      r.test = "TEST0001";
      r.values[kIntercept] = 0.25 * i - 0.5;
      r.values[kSlope] = 0.8 + 0.1 * i;
      r.mark = '1';
      r.number = i;
      items.items.push_back(r);
    }
    items.title = {"A SMALL JOB OF FOUR ITEMS", "SECOND TITLE LINE"};
    items.lengths = {4};
    command = {">GLOBAL DFNAME='job.dat', NPARM=2;", ">CALIB CYCLES=10;", ">SCORE METHOD=1;"};
  }

  static std::string pad(std::string s, std::size_t n) {
    s.resize(n, ' ');
    return s;
  }

  // Writes every file of the job.
  void write() {
    using namespace common;
    std::string text;
    ASSERT_FALSE(format_item_file(items, text).has_value());
    put_file(f.b1.IFNAME, text);
    {
      // The item parameter file's line sums go with it, as phase 2 writes them.
      f.b6.IFSUMS = line_sums(f.b1.IFNAME);
      RecordFile t99(stem + ".T99", How::Replace);
      t99.set_seal(Seal::Records);
      t99::write_interface_b(t99, f);
    }
    {
      RecordFile mf(f.b1.MFNAME, How::Replace);
      DataFileWriter w(mf, false);
      DataFileHeader h;
      h.title = f.b1.TITLE;
      h.nid = f.b1.NIDCHAR;
      h.subtests = {{"TEST0001", 4}};
      w.write_header(h);
    }
    {
      RecordFile t03(f.b3.T03, How::Replace), t94(f.b3.T94, How::Replace);
      t03.set_seal(Seal::Records);
      t94.set_seal(Seal::Records);
      put_t03_head(t03, 1, 5);
      LatentDistribution d{{-2, -1, 0, 1, 2}, {0.1, 0.2, 0.4, 0.2, 0.1}, 0.0, 1.0};
      put_latent(t03, t94, d);
    }
    std::string cmd;
    for (const auto& l : command) cmd += l + "\n";
    put_file(f.b3.CMDNAME, cmd);
  }

  int run(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{stem};
    args.insert(args.end(), extra.begin(), extra.end());
    return p3::run_kvq3(args, console, steps);
  }

  bool exists(const std::string& name) const { return std::filesystem::exists(name); }
  Lines listing() const { return split_lines(get_file(f.b3.PH3NAME)); }
  Lines console_lines() const { return split_lines(console.str()); }

  TempDir dir;
  std::string stem;
  common::t99::InterfaceB f;
  common::ItemParamFile items;
  Lines command;
  std::ostringstream console;
  StepRecorder steps;
};

}  // namespace kvq::testing
