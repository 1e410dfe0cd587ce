/*
 * Checks that owned_kind tells a file name the programs claim from a user's own, and which kind it
 * is. The first test runs a hand-written table of names, the second feeds in names built by the
 * maker functions, so a change on either side alone shows up here. The last ties each sample name
 * to its place in OwnedKind and to the words owned_role gives for it. The tests work on strings
 * only and share no state.
 */
#include "common/files/owned_names.h"

#include <gtest/gtest.h>

#include <string>

#include "common/files/lock_file.h"
#include "common/files/run_names.h"
#include "common/files/staged_files.h"

namespace kvq::common {
namespace {

struct Case {
  const char* name;
  OwnedKind kind;
};

// Names as the programs write them, and as a user might give them.
TEST(OwnedNames, TellsEveryNameTheProgramsWrite) {
  // Case, leading folders and trailing blanks must not change the kind. Near misses give None: T01
  // lies below the scratch range T02 to T98, and 12a is not all digits.
  const Case cases[] = {
      {"lsat7.LCK", OwnedKind::JobLock},
      {"LSAT7.lck", OwnedKind::JobLock},
      {"/data/jobs/lsat7.LCK", OwnedKind::JobLock},
      {"kqxrun.lock", OwnedKind::FolderLock},
      {"sub\\KQXRUN.LOCK  ", OwnedKind::FolderLock},
      {"lsat7.SCO.kvq-part-4242-1", OwnedKind::PartFile},
      {"lsat7.SCO.kvq-part-", OwnedKind::PartFile},
      {"lsat7.SCO.kvq-4242", OwnedKind::PartFile},
      {"lsat7.PH3.kvq-keep", OwnedKind::KeptListing},
      {"lsat7.console1", OwnedKind::Console},
      {"lsat7.console3", OwnedKind::Console},
      {"lsat7.status2", OwnedKind::RunStatus},
      {".kvq-run-Ab12Cd", OwnedKind::RunProbe},
      {"lsat7.PH1", OwnedKind::Listing},
      {"other.ph3", OwnedKind::Listing},
      {"lsat7.T02", OwnedKind::Scratch},
      {"lsat7.t98", OwnedKind::Scratch},
      {"lsat7.T99", OwnedKind::Interface},
      {"kqxscore_file", OwnedKind::PlotFile},
      {"folder/KQXICC_FILE", OwnedKind::PlotFile},
      // A user's names.
      {"lsat7.SCO", OwnedKind::None},
      {"lsat7.KVQ", OwnedKind::None},
      {"lsat7.PH4", OwnedKind::None},
      {"lsat7.T01", OwnedKind::None},
      {"lsat7.console4", OwnedKind::None},
      {"lsat7.console", OwnedKind::None},
      {"lsat7.LCK.txt", OwnedKind::None},
      {"kqxrun.lock.old", OwnedKind::None},
      {"kqxscore_file2", OwnedKind::None},
      {"lsat7.kvq-keeper", OwnedKind::None},
      {"lsat7.kvq-12a", OwnedKind::None},
      {"mf.dat", OwnedKind::None},
      {"kqxrun.lock/", OwnedKind::None},
      {"", OwnedKind::None},
      {"r\xe9sultats.LCK", OwnedKind::JobLock},
  };
  for (const Case& c : cases) EXPECT_EQ(owned_kind(c.name), c.kind) << c.name;
}

// The names the programs form themselves are in the table, each of the kind
// its maker gives it.
TEST(OwnedNames, HoldsTheNamesTheProgramsForm) {
  const RunFileNames names = form_run_names("dir/job");
  EXPECT_EQ(owned_kind(job_lock_name(names.CMDNAME)), OwnedKind::JobLock);
  EXPECT_EQ(owned_kind(folder_lock_name(names.CMDNAME)), OwnedKind::FolderLock);
  EXPECT_EQ(owned_kind(part_name(names.PH1NAME)), OwnedKind::PartFile);
  for (const std::string* listing : {&names.PH1NAME, &names.PH2NAME, &names.PH3NAME})
    EXPECT_EQ(owned_kind(*listing), OwnedKind::Listing) << *listing;
  // T99 is told from the other scratch names by address, not text, so T99() must return a
  // reference to the element inside names.scratch.
  for (const std::string& s : names.scratch)
    EXPECT_EQ(owned_kind(s), &s == &names.T99() ? OwnedKind::Interface : OwnedKind::Scratch) << s;
  for (std::string_view plot : kPlotFileNames) EXPECT_EQ(owned_kind(plot), OwnedKind::PlotFile);
  EXPECT_EQ(owned_kind(names.CMDNAME), OwnedKind::None);
}

TEST(OwnedNames, EachKindHasItsSampleAndItsWords) {
  const auto samples = owned_name_samples("lsat7");
  // The samples must come in the order of the enum, starting at value 1: samples[0] has kind 1,
  // samples[1] kind 2.
  for (std::size_t k = 0; k < samples.size(); ++k) {
    const OwnedRole& role = owned_role(samples[k]);
    EXPECT_EQ(static_cast<std::size_t>(role.kind), k + 1) << samples[k];
    EXPECT_FALSE(role.role.empty());
    EXPECT_FALSE(role.label.empty());
  }
  // A name that is not owned still yields a role, one with empty text.
  EXPECT_TRUE(owned_role("lsat7.SCO").role.empty());
}

}  // namespace
}  // namespace kvq::common
