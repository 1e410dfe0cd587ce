// A bounded fuzz of the three programs: a fixed-seed loop mutates the
// example jobs' command files, data, keys and item parameter files, and the
// integer fields of the interface file between phases; it puts links (symbolic
// and hard) to the inputs at the names the phases write, names a full device
// as a saved file or runs the job on a small full file system, and writes the
// inputs' names into the name fields of the interface file, puts another
// job's item parameter file in the job's own place, or names a saved file as
// one of the job's scratch, interface or plot files (in any case), puts odd
// scoring and prior settings into the command file (reference groups, prior
// S.D.s, >QUAD and >PRIORS values and counts), or steep items under ML into
// the item parameter file; then it runs the real programs.  Every run
// must end by itself with status 0 or 1 (no signal, no sanitizer report),
// within its time limit, leaving every input as it was; another job's item
// parameter file, a saved file named as a file of the job's own and a
// setting out of range must be stops, and the normal ends of the new kinds
// must leave every score a number that fits its field (an ML score the
// highest point of its likelihood within the bounds).
// Each kind has a time budget, so the whole takes about a minute (fewer runs
// in the slower sanitizer build).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <regex>

#include "program_run.h"

using namespace kvq::testing;
namespace fs = std::filesystem;

namespace {

const char* const kJobs[] = {"lsat7", "sat12", "twoforms", "variant"};
constexpr double kBudgetSeconds = 5.0;  // each of sixteen kinds: about a minute in all
constexpr int kMaxJobs = 400;
// A run's time limit: 10 s, more in the sanitizer build, which runs slower.
constexpr double kRunLimit = kSanitized ? 30.0 : 10.0;

using Rng = std::mt19937;

int pick(Rng& rng, int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }

// Values that readers must refuse or take: extremes of counts and reals.
const char* const kValues[] = {"0",      "-1",    "1",       "2",     "99999", "2147483647",
                               "-2147483648", "4294967296", "1E999", "NaN", "inf", "-0.0",
                               "1.5",    "1E-40", "''",      "()",    "(1(1)99999)", "abc"};
const char kChars[] = "0123456789=,;()'>.-+ ABCDEFGHIJKLMNOPQRSTUVWXYZ\t/\\*";

// One mutation of a text file.
void mutate_text(std::string& t, Rng& rng) {
  if (t.empty()) {
    t = "x";
    return;
  }
  const auto at = static_cast<std::size_t>(pick(rng, static_cast<int>(t.size())));
  switch (pick(rng, 8)) {
    case 0:
    case 1: t[at] = kChars[pick(rng, sizeof kChars - 1)]; break;
    case 2: {  // a number becomes an extreme value
      std::size_t b = t.find_first_of("0123456789", at);
      if (b == std::string::npos) b = at;
      std::size_t e = b;
      while (e < t.size() && (std::isdigit(static_cast<unsigned char>(t[e])) || t[e] == '.')) ++e;
      t.replace(b, e - b, kValues[pick(rng, std::size(kValues))]);
      break;
    }
    case 3: {  // a line goes
      const std::size_t b = t.rfind('\n', at);
      const std::size_t e = t.find('\n', at);
      const std::size_t from = b == std::string::npos ? 0 : b + 1;
      t.erase(from, e == std::string::npos ? std::string::npos : e - from + 1);
      break;
    }
    case 4: {  // a line twice
      const std::size_t b = t.rfind('\n', at);
      const std::size_t e = t.find('\n', at);
      const std::size_t from = b == std::string::npos ? 0 : b + 1;
      const std::string line = t.substr(from, e == std::string::npos ? std::string::npos : e - from + 1);
      t.insert(from, line.back() == '\n' ? line : line + "\n");
      break;
    }
    case 5: t.resize(at); break;  // cut short
    case 6: t.insert(at, std::string(static_cast<std::size_t>(40 + pick(rng, 100)), 'Q')); break;
    default: t[at] = static_cast<char>(pick(rng, 256)); break;
  }
}

// The records of an unformatted file: payload start and length of each, as
// far as the frames hold.
std::vector<std::pair<std::size_t, std::size_t>> frames(const std::string& bytes,
                                                        std::size_t* end = nullptr) {
  std::vector<std::pair<std::size_t, std::size_t>> recs;
  std::size_t p = 0;
  while (p + 4 <= bytes.size()) {
    std::int32_t n = 0;
    std::memcpy(&n, bytes.data() + p, 4);
    if (n < 0 || p + 8 + static_cast<std::size_t>(n) > bytes.size()) break;
    recs.emplace_back(p + 4, static_cast<std::size_t>(n));
    p += 8 + static_cast<std::size_t>(n);
  }
  if (end != nullptr) *end = p;
  return recs;
}

// The files of a job folder, other than the interface file, that hold
// nothing but whole records: the master and calibration data and the
// scratch files the phases hand on.
std::vector<std::string> record_files(const fs::path& dir, const std::string& stem) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) {
    const std::string name = e.path().filename().string();
    if (name == stem + ".T99" || !e.is_regular_file()) continue;
    const std::string bytes = get_file((dir / name).string());
    std::size_t end = 0;
    if (!frames(bytes, &end).empty() && end == bytes.size()) names.push_back(name);
  }
  std::sort(names.begin(), names.end());  // the same order on every machine
  return names;
}

// One 4-byte integer of an unformatted file's record becomes an extreme.
void mutate_records(std::string& bytes, Rng& rng) {
  const auto recs = frames(bytes);
  if (recs.empty()) return;
  const auto [start, len] = recs[static_cast<std::size_t>(pick(rng, static_cast<int>(recs.size())))];
  if (len < 4) return;
  const std::size_t at = start + 4 * static_cast<std::size_t>(pick(rng, static_cast<int>(len / 4)));
  static const std::int32_t kInts[] = {0, -1, 1, 2, 3, 100000, 2147483647, -2147483647 - 1, 30, 31};
  std::int32_t v = kInts[pick(rng, std::size(kInts))];
  if (pick(rng, 4) == 0) v = static_cast<std::int32_t>(rng());
  std::memcpy(bytes.data() + at, &v, 4);
}

enum class Target {
  Command, Data, Key, ItemParams, InterfaceA, InterfaceB, ScratchA, ScratchB,
  Links, HardLinks, FullDevice, InterfaceNames, ForeignItemParams, ScratchNames,
  Settings, SteepItems
};

// The saved files that >SAVE names.
const char* const kSaved[] = {"ISTat", "POSt", "PDIstribution", "COVariance",
                              "SCOre", "PARm", "EXPected"};
// The extensions of the scratch files and of the interface file.
const char* const kScratch[] = {"T02", "T03", "T13", "T14", "T88", "T94",
                                "T95", "T96", "T97", "T98", "T99"};

// The plot files beside the command file.
const char* const kPlotFiles[] = {"kqxtotinfo_file", "kqxinfo_file", "kqxtmp_file", "kqxicc_file",
                                  "kqxscore_file"};

// A name of the job's own (a scratch, interface or plot file), at times in
// another case: opening it would reach the job's file.
std::string own_name(const std::string& stem, Rng& rng) {
  std::string name = pick(rng, 3) == 0 ? std::string(kPlotFiles[pick(rng, std::size(kPlotFiles))])
                                       : stem + "." + kScratch[pick(rng, std::size(kScratch))];
  if (pick(rng, 2) == 0) {
    for (char& c : name) {
      if (pick(rng, 2) == 0) c = static_cast<char>(std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c));
    }
  }
  return name;
}

// One setting of scoring or of the calibration's priors, put into the job's
// command file: the reference group of rescaling, the prior S.D. of scoring,
// the >QUAD commands of calibration and scoring (their counts, and values
// that are no numbers), the item priors.  Returns what it did and sets the
// phase that must refuse it (0 when the job may end normally).
std::string put_setting(std::string& cmd, int groups, Rng& rng, int& must_stop) {
  const std::string score = ">SCORE METhod = 2;";
  // The examples' >CALIB keywords (their Newton cycles differ).
  const std::size_t at_score = cmd.find(score), at_calib = cmd.find("NQPt = 21, CYCles = 50, NEWton = ");
  if (at_score == std::string::npos || at_calib == std::string::npos) return "";
  const std::size_t calib_end = cmd.find(';', at_calib);
  if (calib_end == std::string::npos) return "";
  const std::string calib = cmd.substr(at_calib, calib_end + 1 - at_calib);
  auto weights = [&](int n, bool& refused) {
    // n normal weights on -4 .. 4; at times one is no number or a word.
    std::string w;
    for (int k = 0; k < n; ++k) {
      const double x = -4.0 + 8.0 * k / (n - 1);
      std::string v = std::to_string(std::exp(-0.5 * x * x));
      if (pick(rng, 6) == 0) {
        static const char* const kOdd[] = {"inf", "NaN", "abc"};
        v = kOdd[pick(rng, 3)];
        refused = refused || v != "abc";
      }
      w += (k == 0 ? "" : (k % 6 == 0 ? ",\n  " : ", ")) + v;
    }
    return w;
  };
  // Nine points; the weights at times fewer or more.
  auto quad = [&](bool& refused) {
    const int n = pick(rng, 4) == 0 ? 7 + 2 * pick(rng, 3) : 9;
    refused = refused || n != 9;
    return ">QUAD POInts = (-4(1)4),\n  WEIghts = (" + weights(n, refused) + ");";
  };
  must_stop = 0;
  switch (pick(rng, 5)) {
    case 0: {  // the reference group of rescaling
      const int ref = pick(rng, groups + 3);
      const int rsc = 3 + pick(rng, 2);
      cmd.replace(at_score, score.size(), ">SCORE METhod = 2, RSCtype = " + std::to_string(rsc) +
                                              ", REFerence = " + std::to_string(ref) + ";");
      if (ref > groups) must_stop = 3;
      return "REFerence = " + std::to_string(ref) + ", RSCtype = " + std::to_string(rsc);
    }
    case 1: {  // the prior S.D. of scoring (one group)
      if (groups > 1) return "";
      static const char* const kSds[] = {"1E20", "1E5", "1000", "100", "2", "0.5", "0", "-1"};
      const std::string sd = kSds[pick(rng, std::size(kSds))];
      const std::string method = std::to_string(1 + pick(rng, 3));
      cmd.replace(at_score, score.size(), ">SCORE METhod = " + method + ", PSD = (" + sd + ");");
      const double v = std::stod(sd);
      if (v <= 0.0) must_stop = 3;
      return "METhod = " + method + ", PSD = " + sd;
    }
    case 2: {  // a >QUAD of scoring (one group)
      if (groups > 1) return "";
      bool refused = false;
      const std::string q = quad(refused);
      cmd.replace(at_score, score.size(), ">SCORE METhod = 2, IDIst = 1, NQPt = 9;\n" + q);
      if (refused) must_stop = 3;
      return "scoring " + q;
    }
    case 3: {  // the calibration's >QUAD commands, at times too few, before a scoring one
      const int given = pick(rng, groups + 1);
      bool refused = given < groups;
      std::string qs;
      for (int g = 0; g < given; ++g) qs += "\n" + quad(refused);
      cmd.replace(at_score, score.size(), ">SCORE METhod = 2, IDIst = 1, NQPt = 9;\n" +
                                              std::string(">QUAD POInts = (-4(1)4),\n  WEIghts = (") +
                                              "1, 1, 1, 1, 1, 1, 1, 1, 1);");
      cmd.replace(at_calib, calib.size(),
                  "NQPt = 9, CYCles = 50, NEWton = 5, CRIt = 0.001, IDIst = 1;" + qs);
      if (refused) must_stop = 2;
      return "calibration >QUAD x" + std::to_string(given) + qs;
    }
    default: {  // the item priors of the thresholds
      static const char* const kMeans[] = {"0", "0.5", "NaN", "inf", "abc"};
      const std::string m = kMeans[pick(rng, std::size(kMeans))];
      cmd.replace(at_calib, calib.size(),
                  calib.substr(0, calib.size() - 1) + ", TPRior, READprior;\n>PRIORS TMU = (" + m +
                      ");");
      if (m == "NaN" || m == "inf") must_stop = 2;
      return "TMU = " + m;
    }
  }
}

// The lines of a score file whose score or standard error is no number or
// does not fit its field (a normal end with a wrong or missing result).
std::vector<std::string> unfit_score_lines(const std::string& text) {
  std::vector<std::string> bad;
  std::size_t line = 0;
  for (const std::string& l : split_lines(text)) {
    if (++line <= 2 || l.size() < 60 || l.substr(0, 6).find('.') == std::string::npos) continue;
    const std::string fields = l.substr(35, 24);
    if (fields.find('*') != std::string::npos || fields.find("nan") != std::string::npos ||
        fields.find("NaN") != std::string::npos || fields.find("Inf") != std::string::npos) {
      bad.push_back(l);
    }
  }
  return bad;
}

// Steep items in the variant job's item parameter file: the slope of every
// main item (of 24) drawn from 2.5 .. 4.5, its intercept -slope x threshold,
// the threshold and the asymptote kept.  The items as written.
struct SteepItem {
  double c, a, g;
};
std::vector<SteepItem> make_steep(std::string& par, Rng& rng) {
  std::vector<SteepItem> items;
  std::vector<std::string> lines = split_lines(par);
  for (std::size_t k = 4; k < lines.size() && items.size() < 24; ++k) {
    std::string& l = lines[k];
    if (l.size() < 106) return {};
    const double a = 2.5 + 2.0 * std::uniform_real_distribution<double>(0.0, 1.0)(rng);
    const double b = std::stod(l.substr(56, 10));
    char field[32];
    std::snprintf(field, sizeof field, "%10.5f", -a * b);
    l.replace(16, 10, field);
    std::snprintf(field, sizeof field, "%10.5f", a);
    l.replace(36, 10, field);
    items.push_back({std::stod(l.substr(16, 10)), std::stod(l.substr(36, 10)),
                     std::stod(l.substr(96, 10))});
  }
  par.clear();
  for (const std::string& l : lines) par += l + "\n";
  return items;
}

// The log likelihood under the normal metric that ML climbs, of right values
// `r` on one try of each item.
double log_likelihood(const std::vector<SteepItem>& items, const std::vector<double>& r,
                      double theta) {
  double v = 0.0;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const double ps = 1.0 / (1.0 + std::exp(-1.7 * (items[i].a * theta + items[i].c)));
    v += r[i] * std::log(items[i].g + (1.0 - items[i].g) * ps) +
         (1.0 - r[i]) * std::log((1.0 - items[i].g) * (1.0 - ps));
  }
  return v;
}

// The ML scores of the variant job's score file that lie below the highest
// point of the likelihood within -4 .. 4 (a grid of step 0.005) by more
// than 0.05, each with how far.  Examinees with every main item right or none (scored on a half
// try more) are passed over; a number right at or below chance is raised as
// scoring raises it.
std::vector<std::string> scores_below_the_top(const std::string& dir,
                                              const std::vector<SteepItem>& items) {
  const std::vector<std::string> data = split_lines(get_file(dir + "/variant.dat"));
  const std::string key = split_lines(get_file(dir + "/variant.key")).at(0).substr(6);
  const std::vector<std::string> scores = split_lines(get_file(dir + "/variant.SCO"));
  std::vector<std::string> below;
  for (std::size_t e = 0; e < data.size() && 3 + 2 * e < scores.size(); ++e) {
    const std::string& line = scores[3 + 2 * e];
    if (line.size() < 59 || data[e].size() < 6 + items.size()) continue;
    std::vector<double> r(items.size());
    double right = 0.0, chance = 0.0;
    for (std::size_t i = 0; i < items.size(); ++i) {
      r[i] = data[e][6 + i] == key[i] ? 1.0 : 0.0;
      right += r[i];
      chance = static_cast<float>(chance + items[i].g);
    }
    if (std::stoi(line.substr(20, 5)) != static_cast<int>(right)) return {"responses read wrongly"};
    if (right == 0.0 || right == static_cast<double>(items.size())) continue;
    if (right <= chance) {
      for (std::size_t i = 0; i < items.size(); ++i) r[i] = items[i].g + r[i] / chance;
    }
    const double score = std::stod(line.substr(35, 12));
    if (score == 999.0) continue;
    double top = -1e300;
    for (int k = 0; k <= 1600; ++k) top = std::max(top, log_likelihood(items, r, -4.0 + 0.005 * k));
    const double gap = top - log_likelihood(items, r, score);
    if (gap > 0.05) below.push_back(line + " (" + std::to_string(gap) + " below)");
  }
  return below;
}

// The names the phases write in a job's folder.
std::vector<std::string> written_names(const std::string& stem) {
  std::vector<std::string> n = {"mf.dat", "cf.dat", "IF.DAT", "kqxtotinfo_file", "kqxinfo_file",
                                "kqxtmp_file", "kqxicc_file", "kqxscore_file"};
  for (const char* ext : {"PH1", "PH2", "PH3", "T02", "T03", "T13", "T14", "T88", "T94", "T95",
                          "T96", "T97", "T98", "T99", "PAR", "SCO", "IST"}) {
    n.push_back(stem + "." + ext);
  }
  return n;
}

// The offsets of name fields (128 bytes) in the interface file: record 1 of
// phase 1's layout (the scratch names, then ten file names after the counts
// and the title), and records 1 and 3 of phase 2's.
struct NameField {
  int record;
  std::size_t offset;
};
std::vector<NameField> name_fields(bool after_phase2) {
  std::vector<NameField> f;
  if (!after_phase2) {
    for (std::size_t i = 0; i < 11; ++i) f.push_back({1, 24 + 128 * i});
    for (std::size_t i = 0; i < 10; ++i) f.push_back({1, 24 + 11 * 128 + 22 * 4 + 160 + 128 * i});
  } else {
    for (std::size_t i = 0; i < 5; ++i) f.push_back({1, 26 * 4 + 160 + 128 * i});
    for (std::size_t i = 0; i < 11; ++i) f.push_back({3, 128 * i});
  }
  return f;
}

// A small file system for one job, full soon after the inputs are in:
// mounted when the test may mount, else none (the full device stands in).
class SmallFileSystem {
 public:
  SmallFileSystem(const fs::path& at, std::uintmax_t bytes) : at_(at) {
    fs::create_directories(at);
    const std::string size = "size=" + std::to_string(bytes);
    mounted_ = ::mount("tmpfs", at.c_str(), "tmpfs", 0, size.c_str()) == 0;
  }
  ~SmallFileSystem() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  bool mounted() const { return mounted_; }

 private:
  fs::path at_;
  bool mounted_ = false;
};

struct Fuzz {
  Target target;
  unsigned seed;
};

ino_t inode(const fs::path& file) {
  struct stat st {};
  return ::lstat(file.c_str(), &st) == 0 ? st.st_ino : 0;
}

// Runs phases `first` to 3 of `stem`, each checked; stops after the first
// that does not end normally, whose number goes to `stopped` (0: none did).
// `complete`: a phase that ends normally has written its listing to its
// last line.
void run_checked(const fs::path& dir, const std::string& stem, int first,
                 const std::vector<std::string>& inputs, int& runs, bool complete,
                 int& stopped) {
  stopped = 0;
  const auto before = snapshot(dir, inputs);
  std::map<std::string, ino_t> inodes;
  for (const std::string& n : inputs) inodes[n] = inode(dir / n);
  for (int p = first; p <= 3; ++p) {
    const RunEnd e = run_program(dir, stem, p, kRunLimit);
    ++runs;
    ASSERT_TRUE(e.clean()) << "KVQ" << p << " " << e.what() << " in " << dir << "\n"
                           << e.console.substr(e.console.size() > 3000 ? e.console.size() - 3000 : 0);
    const auto after = snapshot(dir, inputs);
    for (const std::string& n : inputs) {
      ASSERT_EQ(checksum(after.at(n)), checksum(before.at(n)))
          << n << " changed by KVQ" << p << " in " << dir;
      ASSERT_EQ(inode(dir / n), inodes[n]) << n << " replaced by KVQ" << p << " in " << dir;
    }
    if (complete && e.status == 0) {
      const std::string listing = get_file((dir / (stem + ".PH" + std::to_string(p))).string());
      ASSERT_NE(listing.find("BYTES OF CHARACTER WORKSPACE USED"), std::string::npos)
          << "KVQ" << p << " ended normally with its listing cut short in " << dir;
    }
    // Phase 2 ends a job under the DIF or the DRIFT model and removes the
    // interface file: phase 3 does not follow.
    if (p == 2 && e.status == 0 && !fs::exists(dir / (stem + ".T99"))) return;
    if (e.status != 0) {
      stopped = p;
      return;
    }
  }
}

class FuzzPrograms : public ::testing::TestWithParam<Fuzz> {};

TEST_P(FuzzPrograms, EveryRunEndsInStatusZeroOrOneAndKeepsItsInputs) {
  const Fuzz f = GetParam();
  Rng rng(f.seed);
  // The jobs after phase 1, and after phase 2, once each.
  TempDir base;
  const int start_phase =
      f.target == Target::InterfaceA || f.target == Target::ScratchA ||
              f.target == Target::Links || f.target == Target::HardLinks
          ? 1
      : f.target == Target::InterfaceB || f.target == Target::ScratchB ||
              f.target == Target::ItemParams || f.target == Target::InterfaceNames ||
              f.target == Target::ForeignItemParams || f.target == Target::SteepItems
          ? 2
          : 0;
  for (const char* job : kJobs) {
    fs::create_directory(base.path() / job);
    copy_example(job, base.path() / job);
    if (f.target == Target::SteepItems && std::string_view(job) == "variant") {
      // Scored by ML: the phases run on one command text from phase 1 on.
      const std::string kvq = (base.path() / job / "variant.KVQ").string();
      std::string cmd = get_file(kvq);
      cmd.replace(cmd.find(">SCORE METhod = 2;"), 18, ">SCORE METhod = 1;");
      put_file(kvq, cmd);
    }
    for (int p = 1; p <= start_phase; ++p) {
      ASSERT_EQ(run_program(base.path() / job, job, p, 120).status, 0) << job << " KVQ" << p;
    }
  }
  const auto begin = std::chrono::steady_clock::now();
  int jobs = 0, runs = 0, normal_ends = 0, stops = 0;
  while (jobs < kMaxJobs &&
         std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count() <
             kBudgetSeconds) {
    ++jobs;
    const std::string stem =
        f.target == Target::SteepItems ? "variant" : kJobs[pick(rng, std::size(kJobs))];
    TempDir outer;
    // A full-device job runs on a small file system every other time.
    const bool small = f.target == Target::FullDevice && pick(rng, 2) == 0;
    // Room for the inputs (whole pages) and a few pages more.
    std::uintmax_t pages = 6;
    for (const auto& e : fs::directory_iterator(base.path() / stem)) pages += (e.file_size() + 4095) / 4096;
    const SmallFileSystem tmpfs(outer.path() / "small", small ? pages * 4096 : 0);
    if (small && !tmpfs.mounted()) continue;
    const fs::path dir_path = small ? outer.path() / "small" : outer.path();
    std::error_code copied;
    fs::copy(base.path() / stem, dir_path, fs::copy_options::recursive, copied);
    if (copied) continue;
    struct {
      const fs::path& path() const { return p; }
      std::string operator/(std::string_view n) const { return (p / n).string(); }
      fs::path p;
    } dir{dir_path};
    std::vector<std::string> inputs;
    for (const char* ext : {".KVQ", ".dat", ".key", ".omt"}) {
      if (fs::exists(dir / (stem + ext))) inputs.push_back(stem + ext);
    }
    put_file(dir / "victim.txt", "a file of the user's\n");
    inputs.push_back("victim.txt");
    int first = std::max(start_phase + 1, 1);
    auto mutate_file = [&](const std::string& name, bool records) {
      std::string bytes = get_file(dir / name);
      const int n = 1 + pick(rng, 3);
      for (int i = 0; i < n; ++i) {
        if (records) {
          mutate_records(bytes, rng);
        } else {
          mutate_text(bytes, rng);
        }
      }
      put_file(dir / name, bytes);
    };
    std::vector<SteepItem> steep;  // the items of a SteepItems job
    std::string mutated;  // the scratch file changed
    int must_stop = 0;    // the phase that must stop the job (0: any end will do)
    switch (f.target) {
      case Target::Command: mutate_file(stem + ".KVQ", false); break;
      case Target::Data: mutate_file(stem + ".dat", false); break;
      case Target::Key: mutate_file(stem + (pick(rng, 3) == 0 && fs::exists(dir / (stem + ".omt"))
                                                 ? ".omt" : ".key"), false);
        break;
      case Target::ItemParams:
        if (!fs::exists(dir / (stem + ".PAR"))) continue;
        mutate_file(stem + ".PAR", false);
        inputs.push_back(stem + ".PAR");
        break;
      case Target::InterfaceA:
      case Target::InterfaceB: mutate_file(stem + ".T99", true); break;
      case Target::ScratchA:
      case Target::ScratchB: {
        const std::vector<std::string> files = record_files(dir.path(), stem);
        if (files.empty()) continue;
        const std::string name = files[static_cast<std::size_t>(pick(rng, static_cast<int>(files.size())))];
        mutated = name;
        mutate_file(name, true);
        break;
      }
      case Target::Links:
      case Target::HardLinks: {
        // Before phase 1 again, or before phase 2.
        first = 1 + pick(rng, 2);
        const std::vector<std::string> names = written_names(stem);
        const int n = 1 + pick(rng, 3);
        for (int i = 0; i < n; ++i) {
          const std::string name = names[static_cast<std::size_t>(pick(rng, static_cast<int>(names.size())))];
          // A symbolic link to a file that the run does not read (the
          // user's victim.txt) is written through, as the user asked
          // (run_files_test.cpp): the symbolic links reach the job's inputs.
          const int choices = static_cast<int>(inputs.size()) - (f.target == Target::Links ? 1 : 0);
          const std::string target = inputs[static_cast<std::size_t>(pick(rng, choices))];
          fs::remove(dir.path() / name);
          if (f.target == Target::Links) {
            fs::create_symlink(target, dir.path() / name);
          } else {
            fs::create_hard_link(dir.path() / target, dir.path() / name);
          }
          mutated += " " + name + (f.target == Target::Links ? "->" : "=") + target;
        }
        break;
      }
      case Target::FullDevice: {
        if (small) {
          mutated = "small file system";
          break;
        }
        std::string cmd = get_file(dir / (stem + ".KVQ"));
        const std::size_t at = cmd.find(">SAVE ");
        if (at == std::string::npos) continue;
        const std::string key = kSaved[pick(rng, std::size(kSaved))];
        // The keyword already there is named again: the later value counts.
        cmd.insert(at + 6, key + " = '/dev/full', ");
        put_file(dir / (stem + ".KVQ"), cmd);
        mutated = key;
        break;
      }
      case Target::InterfaceNames: {
        first = 2 + pick(rng, 2);  // before phase 2 (phase 1 run again) or phase 3
        if (first == 2) {
          ASSERT_EQ(run_program(dir.path(), stem, 1, kRunLimit).status, 0);
        }
        const std::vector<NameField> fields = name_fields(first == 3);
        const NameField nf = fields[static_cast<std::size_t>(pick(rng, static_cast<int>(fields.size())))];
        std::string bytes = get_file(dir / (stem + ".T99"));
        const auto recs = frames(bytes);
        if (recs.size() < static_cast<std::size_t>(nf.record)) continue;
        const auto [start, len] = recs[static_cast<std::size_t>(nf.record - 1)];
        if (nf.offset + 128 > len) continue;
        std::string name = pick(rng, 4) == 0 ? "../" + inputs.back()
                                             : inputs[static_cast<std::size_t>(pick(rng, static_cast<int>(inputs.size())))];
        mutated = name + " at " + std::to_string(nf.record) + ":" + std::to_string(nf.offset);
        name.resize(128, ' ');
        bytes.replace(start + nf.offset, 128, name);
        put_file(dir / (stem + ".T99"), bytes);
        break;
      }
      case Target::ForeignItemParams: {
        // Every other example job has another number of items: scoring
        // must refuse its item parameter file.
        std::string other = stem;
        while (other == stem) other = kJobs[pick(rng, std::size(kJobs))];
        const fs::path theirs = base.path() / other / (other + ".PAR");
        if (!fs::exists(dir / (stem + ".PAR")) || !fs::exists(theirs)) continue;
        put_file(dir / (stem + ".PAR"), get_file(theirs.string()));
        mutated = other + ".PAR";
        must_stop = 3;
        break;
      }
      case Target::ScratchNames: {
        std::string cmd = get_file(dir / (stem + ".KVQ"));
        const std::size_t at = cmd.find(">SAVE ");
        if (at == std::string::npos) continue;
        const std::string key = kSaved[pick(rng, std::size(kSaved))];
        const std::string name = own_name(stem, rng);
        // The keyword's own value, when >SAVE gives one, goes: a keyword
        // given twice keeps its first name.
        const std::size_t end = cmd.find(';', at);
        const std::string head = cmd.substr(at, end - at);
        const std::regex own("\\b" + key.substr(0, 3) + "[A-Za-z]*\\s*=\\s*'[^']*'\\s*,?\\s*",
                             std::regex::icase);
        cmd.replace(at, end - at, std::regex_replace(head, own, ""));
        cmd.insert(at + 6, key + " = '" + name + "', ");
        put_file(dir / (stem + ".KVQ"), cmd);
        mutated = key + " = " + name;
        must_stop = 1;
        break;
      }
      case Target::Settings: {
        std::string cmd = get_file(dir / (stem + ".KVQ"));
        mutated = put_setting(cmd, stem == "twoforms" || stem == "dif" ? 2 : 1, rng, must_stop);
        if (mutated.empty()) continue;
        put_file(dir / (stem + ".KVQ"), cmd);
        break;
      }
      case Target::SteepItems: {
        std::string par = get_file(dir / "variant.PAR");
        steep = make_steep(par, rng);
        if (steep.size() != 24) continue;
        put_file(dir / "variant.PAR", par);
        mutated = "steep items, ML";
        break;
      }
    }
    SCOPED_TRACE("job " + std::to_string(jobs) + " on " + stem + " " + mutated);
    int stopped = 0;
    run_checked(dir.path(), stem, first, inputs, runs, f.target == Target::FullDevice, stopped);
    if (!HasFatalFailure() && must_stop != 0 && stopped != must_stop) {
      ADD_FAILURE() << "KVQ" << must_stop << " did not stop (the phase that stopped: " << stopped
                    << ")";
    }
    // A normal end of the new kinds must leave whole results: every score
    // and standard error a number that fits its field, and an ML score the
    // highest point of its likelihood within the bounds.
    if (!HasFatalFailure() && (f.target == Target::Settings || f.target == Target::SteepItems ||
                               f.target == Target::ScratchNames)) {
      (stopped == 0 ? normal_ends : stops) += 1;
      const fs::path sco = dir.path() / (stem + ".SCO");
      if (stopped == 0 && fs::exists(sco)) {
        for (const std::string& l : unfit_score_lines(get_file(sco.string()))) {
          ADD_FAILURE() << "normal end with a score line that is no result: " << l;
        }
      }
      if (stopped == 0 && f.target == Target::SteepItems) {
        for (const std::string& l : scores_below_the_top(dir.path().string(), steep)) {
          ADD_FAILURE() << "normal end with an ML score below the highest point: " << l;
        }
      }
    }
    if (HasFatalFailure() || HasNonfatalFailure()) {
      // Keep the folder that failed for a look.
      const fs::path keep = fs::temp_directory_path() / ("kvq-fuzz-failure-" + stem);
      fs::remove_all(keep);
      fs::copy(dir.path(), keep, fs::copy_options::recursive);
      ADD_FAILURE() << "kept in " << keep;
      return;
    }
  }
  RecordProperty("jobs", jobs);
  RecordProperty("runs", runs);
  std::cout << "fuzz: " << jobs << " jobs, " << runs << " runs";
  if (normal_ends + stops > 0) {
    std::cout << " (" << normal_ends << " normal ends checked, " << stops << " refused)";
  }
  std::cout << "\n";
}

std::string fuzz_name(const ::testing::TestParamInfo<Fuzz>& i) {
  static const char* const kNames[] = {"CommandFile",     "Data",           "Keys",
                                       "ItemParams",      "InterfaceAfter1", "InterfaceAfter2",
                                       "ScratchAfter1",   "ScratchAfter2",   "Links",
                                       "HardLinks",       "FullDevice",      "InterfaceNames",
                                       "ForeignItemParams", "ScratchNames",
                                       "Settings",        "SteepItems"};
  return kNames[static_cast<int>(i.param.target)];
}

INSTANTIATE_TEST_SUITE_P(Programs, FuzzPrograms,
                         ::testing::Values(Fuzz{Target::Command, 1}, Fuzz{Target::Data, 2},
                                           Fuzz{Target::Key, 3}, Fuzz{Target::ItemParams, 4},
                                           Fuzz{Target::InterfaceA, 5},
                                           Fuzz{Target::InterfaceB, 6},
                                           Fuzz{Target::ScratchA, 7}, Fuzz{Target::ScratchB, 8},
                                           Fuzz{Target::Links, 9}, Fuzz{Target::HardLinks, 10},
                                           Fuzz{Target::FullDevice, 11},
                                           Fuzz{Target::InterfaceNames, 12},
                                           Fuzz{Target::ForeignItemParams, 13},
                                           Fuzz{Target::ScratchNames, 14},
                                           Fuzz{Target::Settings, 15},
                                           Fuzz{Target::SteepItems, 16}),
                         fuzz_name);

}  // namespace
