// Running phase 1 on small command files of our own, in a fresh folder that
// is the working folder for the run (as the front end starts the phases in
// the command file's folder), and reading back what the run left.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/interface_file.h"
#include "common/formats/item_param_file.h"
#include "common/files/record_file.h"
#include "one/run/main_program.h"

namespace kvq::testing {

// Makes `dir` the working folder while it lives.
class InFolder {
 public:
  explicit InFolder(const std::filesystem::path& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~InFolder() { std::filesystem::current_path(old_); }

 private:
  std::filesystem::path old_;
};

// Response records for jobs that only need their data read: records of
// eighty 1s, so that a format (nA1) takes an examinee (the default 30
// identification fields and the items) from one or a few of them, all
// answered right, and a format with an I1 field (a form number) reads 1
// there.  An empty line after them ends data in the command file.
inline std::string all_right_records() {
  std::string s;
  for (int i = 0; i < 200; ++i) s += std::string(80, '1') + "\n";
  return s;
}

// Five examinees in each of `groups` groups for the format
// (30A1,I1,<items>A1): thirty 1s, the group number, every item right; an
// empty line ends them.
inline std::string group_records(int groups, int items) {
  std::string s;
  for (int g = 1; g <= groups; ++g) {
    for (int i = 0; i < 5; ++i) s += std::string(30, '1') + std::to_string(g) + std::string(items, '1') + "\n";
  }
  return s + "\n";
}

struct JobRun {
  int status = 0;
  std::string console;
  std::string listing;  // job.PH1, empty when the run made none
  bool t99 = false;     // job.T99 exists after the run
};

// Runs KVQ1 on job.KVQ holding `command_file` in `dir`, with an old job.T99
// put there first so that a stopped run can be seen to leave none.
inline JobRun run_job(const TempDir& dir, const std::string& command_file,
                      std::vector<std::string> more_args = {}) {
  put_file(dir / "job.KVQ", command_file);
  put_file(dir / "job.T99", "an interface file of an earlier run");
  InFolder here(dir.path());
  std::vector<std::string> args{"job"};
  args.insert(args.end(), more_args.begin(), more_args.end());
  std::ostringstream console;
  JobRun r;
  r.status = p1::run_kvq1(args, console);
  r.console = console.str();
  r.listing = get_file(dir / "job.PH1");
  r.t99 = std::filesystem::exists(dir / "job.T99");
  return r;
}

// An item parameter file of one subtest named `test` whose items ITEM0001,
// ITEM0002, ... have the slopes given (threshold 0.5, asymptote 0.2).
inline std::string item_file(const std::vector<double>& slopes, const std::string& test = "OLD",
                             const std::string& title = "AN EARLIER RUN") {
  common::ItemParamFile f;
  f.title = {title, "ITS SECOND TITLE LINE"};
  f.lengths = {static_cast<int>(slopes.size())};
  for (std::size_t i = 0; i < slopes.size(); ++i) {
    common::ItemRecord r;
    r.name = "ITEM000" + std::to_string(i + 1);
    r.test = test;
    r.values = {-0.5 * slopes[i], 0.01, slopes[i], 0.02, 0.5, 0.03, 1.0 / slopes[i], 0.04, 0.2,
                0.05, 0.0, 0.0};
    r.number = static_cast<int>(i + 1);
    f.items.push_back(r);
  }
  std::string text;
  EXPECT_FALSE(common::format_item_file(f, text).has_value());
  return text;
}

// The lines of a text.
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// The last `n` lines of a text, joined with LF ends.
inline std::string tail(const std::string& text, std::size_t n) {
  std::vector<std::string> l = lines_of(text);
  std::string out;
  for (std::size_t i = l.size() > n ? l.size() - n : 0; i < l.size(); ++i) out += l[i] + "\n";
  return out;
}

// Records A1 to A7 of an interface file, with the byte size of every record
// in the file.
struct InterfaceDump {
  common::t99::InterfaceHead head;
  common::t99::RecordA6 a6;
  common::t99::RecordA7 a7;
  std::vector<std::size_t> sizes;
  bool ok = true;
};

inline InterfaceDump read_interface(const std::string& path) {
  using namespace common;
  InterfaceDump d;
  RecordFile f(path, How::Existing);
  f.set_seal(Seal::Records);
  RecordIn in;
  int n = 0;
  while (f.read(in) == RecStatus::Ok) {
    d.sizes.push_back(in.size());
    switch (n++) {
      case 0: t99::take(in, d.head.a1); break;
      case 1: t99::take(in, d.head.a2); break;
      case 2: t99::take(in, d.head.a3, d.head.a1.NTEST); break;
      case 3: t99::take(in, d.head.a4); break;
      case 4: t99::take(in, d.head.a5); break;
      case 5:
        t99::take(in, d.a6, d.head.a1.NGROUP, d.head.a1.NTOTAL, d.head.a1.NFORM, d.head.a5.NITEMS);
        break;
      case 6:
        t99::take(in, d.a7, d.head.a5.MODEL, d.head.a1.NGROUP, d.head.a1.NTOTAL);
        break;
      default: break;
    }
    d.ok = d.ok && in.ok() && in.left() == 0;
  }
  return d;
}

}  // namespace kvq::testing

namespace kvq::testing {

// A job that must end normally, run in a fresh folder holding `files`: its
// listing holds every text of `has` and none of `lacks`, and `check` then
// sees the interface file and the folder.
struct NormalJob {
  const char* what;
  std::string command_file;
  std::vector<std::pair<std::string, std::string>> files;
  std::vector<std::string> has;
  std::vector<std::string> lacks;
  std::function<void(const InterfaceDump&, const TempDir&)> check;
};

inline void run_normal_jobs(const std::vector<NormalJob>& jobs) {
  for (const NormalJob& c : jobs) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // A data file given empty, and the command file after its commands,
    // get records that every such job reads (all_right_records).
    const std::string ones = all_right_records();
    for (const auto& [name, bytes] : c.files) {
      const bool data = bytes.empty() && (name == "d.dat" || name == "DF.DAT");
      put_file(dir / name, data ? ones : bytes);
    }
    const bool has_data = c.command_file.find(ones) != std::string::npos;
    JobRun r = run_job(dir, has_data ? c.command_file : c.command_file + ones + "\n");
    ASSERT_EQ(r.status, 0) << r.console;
    for (const std::string& s : c.has) EXPECT_NE(r.listing.find(s), std::string::npos) << s << "\n" << r.listing;
    for (const std::string& s : c.lacks) EXPECT_EQ(r.listing.find(s), std::string::npos) << s;
    InterfaceDump d = read_interface(dir / "job.T99");
    ASSERT_TRUE(d.ok);
    if (c.check) c.check(d, dir);
  }
}

}  // namespace kvq::testing
