// DIF over two groups that took different items: the two-forms example
// (grade 8 takes items 1-20, grade 9 items 11-30) under >INPUT DIF.  An item
// a group did not take has no threshold for that group and no difference:
// the listing leaves its cells blank and says so, the table of differences
// and the DIF file's differences hold the ten common items alone, and those
// agree with the differences of a DIF run on the common items alone (the
// same examinees' responses to them).  Each group's mean, held under DIF,
// is printed as the fixed value it is (S.E. 0), and ./run's summary counts
// all 30 items calibrated, not the 20 of the last group's table.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "program_run.h"

using namespace kvq::testing;

namespace {

// `text` with `from` replaced by `to` (which must be there).
std::string edited(std::string text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// One block of the DIF file: per item its values and their S.E.s as the
// two lines give them (ten columns each from column 21; a blank field is
// absent, -1 marks it).
struct DifRow {
  std::vector<double> v, se;
};
using DifBlock = std::map<std::string, DifRow>;

std::vector<double> fields(const std::string& line, int ncol) {
  std::vector<double> out;
  for (int c = 0; c < ncol; ++c) {
    const std::size_t at = 20 + 10 * static_cast<std::size_t>(c);
    const std::string f = at < line.size() ? line.substr(at, 10) : "";
    out.push_back(f.find_first_not_of(' ') == std::string::npos ? -1.0e9 : std::stod(f));
  }
  return out;
}

// The blocks of a DIF file (after its two title lines, split at blank lines).
std::vector<DifBlock> dif_blocks(const std::string& text, int ncol_first) {
  const std::vector<std::string> l = lines_of(text);
  std::vector<DifBlock> blocks(1);
  for (std::size_t i = 2; i < l.size(); ++i) {
    if (l[i].empty()) {
      blocks.emplace_back();
      continue;
    }
    const int ncol = blocks.size() < 3 ? ncol_first : ncol_first - 1;
    std::string name = l[i].substr(10, 8);
    name.erase(name.find_last_not_of(' ') + 1);
    DifRow& row = blocks.back()[name];
    row.v = fields(l[i], ncol);
    row.se = fields(l[i + 1], ncol);
    ++i;
  }
  return blocks;
}

// The section of a listing from the line holding `from` up to `to`.
std::string section(const std::string& listing, const std::string& from, const std::string& to) {
  const std::size_t a = listing.find(from);
  if (a == std::string::npos) return "";
  return listing.substr(a, listing.find(to, a) - a);
}

const std::vector<std::string> kCommon = {"SC11", "SC12", "SC13", "SC14", "SC15",
                                          "SC16", "SC17", "SC18", "SC19", "SC20"};

// The common items' own DIF job: the ten items 11-20 of each record (form
// 1 holds them in its fields 11-20, form 2 in 1-10), one form, both groups.
void write_common_job(const std::filesystem::path& dir) {
  std::string data;
  for (const std::string& l : lines_of(get_file(kExamples + "/twoforms/twoforms.dat"))) {
    const std::string resp = l.substr(10, 20);
    data += l.substr(0, 5) + " " + l.substr(8, 1) + " " + (l[6] == '1' ? resp.substr(10) : resp.substr(0, 10)) + "\n";
  }
  put_file(dir / "common.dat", data);
  const std::string key = lines_of(get_file(kExamples + "/twoforms/twoforms.key"))[0].substr(10, 20).substr(10);
  put_file(dir / "common.key", "KEY01 1 " + key + "\n");
  put_file(dir / "common.omt", "OMT01 1 9999999999\n");
  put_file(dir / "common.KVQ",
           "THE COMMON ITEMS OF THE TWO FORMS\nDIF\n"
           ">GLOBAL DFName = 'common.dat', NPArm = 2, LOGistic, SAVe;\n"
           ">SAVE PARm = 'common.PAR', DIF = 'common.DIF';\n>LENGTH NITems = (10);\n"
           ">INPUT NTOtal = 10, NIDchar = 5, NGRoup = 2, DIF,\n"
           "       KFName = 'common.key', OFName = 'common.omt';\n"
           ">ITEMS INAmes = (SC11(1)SC20);\n>TEST1 TNAme = 'SCIENCE', INUmber = (1(1)10);\n"
           ">GROUP1 GNAme = 'GRADE8', LENgth = 10, INUmbers = (1(1)10);\n"
           ">GROUP2 GNAme = 'GRADE9', LENgth = 10, INUmbers = (1(1)10);\n"
           "(5A1,1X,I1,1X,10A1)\n"
           ">CALIB NQPt = 21, CYCles = 50, NEWton = 30, CRIt = 0.001, REFerence = 1;\n");
}

std::string shell(const std::string& line) {
  FILE* p = popen((line + " 2>&1").c_str(), "r");
  std::string out;
  char buf[256];
  while (p != nullptr && std::fgets(buf, sizeof buf, p) != nullptr) out += buf;
  if (p != nullptr) pclose(p);
  return out;
}

TEST(DifFormsRun, ItemsAGroupDidNotTakeHaveNoThresholdAndNoDifference) {
  TempDir dir;
  copy_example("twoforms", dir.path());
  std::string job = get_file(dir / "twoforms.KVQ");
  job = edited(job, "SAMple = 1000,", "SAMple = 1000, DIF,");
  job = edited(job, "ISTat = 'twoforms.IST'", "DIF = 'twoforms.DIF'");
  job = edited(job, "CRIt = 0.001;", "CRIt = 0.001, REFerence = 1;");
  put_file(dir / "twoforms.KVQ", job);
  ASSERT_TRUE(phases_end_normally(dir.path(), "twoforms"));
  const std::string listing = get_file(dir / "twoforms.PH2");

  // The adjusted thresholds: SC01 (grade 8 alone) has no grade-9 cell, SC30
  // (grade 9 alone) no grade-8 cell, and no threshold of 0 with an S.E. of
  // 0 stands for an item not taken.
  const std::string adjusted = section(listing, "ADJUSTED THRESHOLD VALUES", "*STANDARD ERROR");
  ASSERT_FALSE(adjusted.empty()) << listing;
  EXPECT_EQ(adjusted.find("0.000*"), std::string::npos) << adjusted;
  EXPECT_NE(adjusted.find("SC01     |  -1."), std::string::npos) << adjusted;
  EXPECT_NE(listing.find(" *STANDARD ERROR; BLANK: NOT TAKEN BY THE GROUP"), std::string::npos);

  // The differences: the ten common items alone, and the note that says so.
  const std::string diffs = section(listing, "GROUP THRESHOLD DIFFERENCES", "*STANDARD ERROR");
  int listed = 0;
  for (int i = 1; i <= 30; ++i) {
    char name[8];
    std::snprintf(name, sizeof name, "SC%02d ", i);
    const bool common = i >= 11 && i <= 20;
    EXPECT_EQ(diffs.find(name) != std::string::npos, common) << name << "\n" << diffs;
    listed += diffs.find(name) != std::string::npos;
  }
  EXPECT_EQ(listed, 10);
  EXPECT_NE(listing.find("ONLY THE ITEMS THAT THE REFERENCE GROUP AND ANOTHER GROUP TOOK HAVE A DIFFERENCE"),
            std::string::npos);

  // The DIF file: blank fields where a group did not take the item, the
  // differences of the common items alone.
  const std::vector<DifBlock> blocks = dif_blocks(get_file(dir / "twoforms.DIF"), 2);
  ASSERT_EQ(blocks.size(), 3u);
  for (int b = 0; b < 2; ++b) {
    ASSERT_EQ(blocks[b].size(), 30u);
    EXPECT_EQ(blocks[b].at("SC01").v[1], -1.0e9) << "block " << b;
    EXPECT_EQ(blocks[b].at("SC01").se[1], -1.0e9);
    EXPECT_EQ(blocks[b].at("SC30").v[0], -1.0e9);
    EXPECT_GT(blocks[b].at("SC15").se[0], 0.0);
    EXPECT_GT(blocks[b].at("SC15").se[1], 0.0);
  }
  const DifBlock& full = blocks[2];
  ASSERT_EQ(full.size(), kCommon.size());

  // Each group's mean is held under DIF: a fixed value, with no S.E.
  const std::string means = listing.substr(listing.find("GROUP:  1    GRADE8    QUADRATURE POINTS"));
  std::size_t at = 0;
  for (int g = 0; g < 2; ++g) {
    at = means.find(" MEAN ", at);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(means.substr(means.find(" S.E.", at), 21), " S.E.         0.00000") << "group " << g + 1;
    ++at;
  }

  // ./run's summary counts every item that was calibrated once.
  const std::string summary = shell("sh '" + std::string(KVQ_SOURCE_DIR) + "/scripts/run-summary.sh' 2 '" +
                                    (dir / "") + "' twoforms");
  EXPECT_NE(summary.find("SCIENCE: 30 items calibrated"), std::string::npos) << summary;

  // The common items' own DIF run: the same differences, within a fraction
  // of their S.E. (the full run also has the other items' responses to
  // place the examinees).
  TempDir alone;
  write_common_job(alone.path());
  ASSERT_TRUE(phases_end_normally(alone.path(), "common"));
  const DifBlock own = dif_blocks(get_file(alone / "common.DIF"), 2)[2];
  ASSERT_EQ(own.size(), kCommon.size());
  for (const std::string& item : kCommon) {
    SCOPED_TRACE(item);
    ASSERT_TRUE(full.count(item));
    EXPECT_NEAR(full.at(item).v[0], own.at(item).v[0], 0.75 * own.at(item).se[0]);
    EXPECT_NEAR(full.at(item).se[0], own.at(item).se[0], 0.35 * own.at(item).se[0]);
  }
}

}  // namespace
