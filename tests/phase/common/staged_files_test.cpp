// What a stopped phase says of its result files, checked against the files:
// a file never put in place is named as left as it was and holds its old
// bytes; one put in place for the next phase and written since is named as
// put in place last and holds what was put there; one put in place and not
// written since is complete and is not named.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "common/files/staged_files.h"
#include "common/text/stop.h"
#include "common/files/units.h"
#include "support/part_files.h"
#include "support/temp_dir.h"

using namespace kvq::common;
using namespace kvq::testing;

namespace {

// Opens `name` in `dir` as a result file, writes `first`, hands it over when
// `hand_over`, writes `then`, and stops the phase on a file fault: what the
// console said.
std::string stopped_while_writing(const TempDir& dir, bool hand_over, const std::string& then) {
  std::ostringstream console;
  try {
    Units units(console);
    units.stage_outputs({});
    units.open_text(10, dir / "r.PAR", How::Replace);
    units.text(10).put_line("first");
    if (hand_over) units.put_results_in_place();
    if (!then.empty()) {
      units.text(10).put_line(then);
      units.flush_all();
    }
    units.open_text(11, dir / "missing.dat", How::Existing);  // the fault
  } catch (const PhaseStop&) {
  }
  return console.str();
}

}  // namespace

TEST(StagedFiles, AStopNamesEachResultFileAsTheFileIs) {
  struct Case {
    const char* what;
    bool hand_over;
    std::string then;
    std::string line;   // the console's line (empty: none)
    std::string bytes;  // r.PAR after the stop
  };
  const Case cases[] = {
      {"never put in place", false, "more", " NOT COMPLETED, LEFT AS IT WAS: ", "old\n"},
      {"handed over, then written", true, "more",
       " NOT COMPLETED, LEFT AS THIS PHASE LAST PUT IT IN PLACE: ", "first\n"},
      {"handed over, nothing since", true, "", "", "first\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    put_file(dir / "r.PAR", "old\n");
    const std::string said = stopped_while_writing(dir, c.hand_over, c.then);
    EXPECT_EQ(get_file(dir / "r.PAR"), c.bytes);
    if (c.line.empty()) {
      EXPECT_EQ(said.find("NOT COMPLETED"), std::string::npos) << said;
    } else {
      EXPECT_NE(said.find(c.line + dir / "r.PAR"), std::string::npos) << said;
    }
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      EXPECT_EQ(e.path().filename().string().find(".kvq-part-"), std::string::npos);
  }
}

// A file closed (put in place) and opened again by the same phase holds what
// the phase put there when the phase stops: it is not "left as it was".
TEST(StagedFiles, AFileReopenedAfterItWasPutInPlaceIsNamedAsSuch) {
  TempDir dir;
  forget_put_in_place();
  put_file(dir / "kqxicc_file", "old\n");
  std::ostringstream console;
  try {
    Units units(console);
    units.stage_outputs({});
    units.open_text(10, dir / "kqxicc_file", How::Replace);
    units.text(10).put_line(" TITLE");
    units.close(10);
    units.open_text(10, dir / "kqxicc_file", How::OpenOrCreate);
    std::string line;
    while (units.text(10).next_record(line)) line.clear();
    units.text(10).put_line("record");
    units.flush_all();
    units.open_text(11, dir / "missing.dat", How::Existing);  // the fault
  } catch (const PhaseStop&) {
  }
  EXPECT_EQ(get_file(dir / "kqxicc_file"), " TITLE\n");
  EXPECT_NE(console.str().find(" NOT COMPLETED, LEFT AS THIS PHASE LAST PUT IT IN PLACE: " +
                               dir / "kqxicc_file"),
            std::string::npos)
      << console.str();
  EXPECT_EQ(console.str().find("LEFT AS IT WAS"), std::string::npos) << console.str();
}

namespace {

namespace fs = std::filesystem;

}  // namespace

// A result file whose name is a symbolic link into another folder is
// written through it: its new file lies beside the link's target until it
// is renamed onto it, and the link stays. A link that reaches a file the
// run reads (by another name, or connected before), a dangling link, a
// link to a file with other hard links, and any link when the run did not
// ask for links to be written through are replaced by a file of the
// phase's own, and the console says so; what the link reached keeps its
// bytes.
TEST(StagedFiles, AResultFileAtASymbolicLinkIsWrittenThroughItUnlessTheRunReadsItsTarget) {
  struct Case {
    const char* what;
    bool through;        // the run asks for links to be written through
    bool kept_off;       // the target is named as a file the run reads
    bool read_before;    // the target was connected as an input before
    bool dangling;       // the link reaches no file
    bool hard_linked;    // the target has another name
    bool written_through;
  };
  const Case cases[] = {
      {"a link into another folder", true, false, false, false, false, true},
      {"a link to a file the command file names", true, true, false, false, false, false},
      {"a link to a file the run read before", true, false, true, false, false, false},
      {"a dangling link", true, false, false, true, false, false},
      {"a link to a file with another hard link", true, false, false, false, true, false},
      {"a run that writes no link through", false, false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path job = dir.path() / "job", store = dir.path() / "store";
    fs::create_directories(job);
    fs::create_directories(store);
    if (!c.dangling) put_file((store / "r.PAR").string(), "old\n");
    if (c.hard_linked) fs::create_hard_link(store / "r.PAR", store / "other.PAR");
    fs::create_symlink("../store/r.PAR", job / "r.PAR");
    std::ostringstream console;
    {
      Units units(console);
      units.stage_outputs({});
      if (c.through) {
        units.write_links_through(c.kept_off ? std::vector<std::string>{(store / "r.PAR").string()}
                                             : std::vector<std::string>{});
      }
      if (c.read_before) {
        units.open_text(11, (store / "r.PAR").string(), How::Existing);
        units.close(11);
      }
      units.open_text(10, (job / "r.PAR").string(), How::Replace);
      units.text(10).put_line("new");
      units.flush_all();
      if (c.written_through) {
        // Until it is put in place, the new bytes lie beside the target.
        EXPECT_EQ(part_files(store).size(), 1u);
        EXPECT_EQ(part_files(job), std::vector<std::string>{});
        EXPECT_EQ(get_file((store / "r.PAR").string()), "old\n");
      }
      units.close(10);
    }
    EXPECT_EQ(fs::is_symlink(job / "r.PAR"), c.written_through);
    EXPECT_EQ(get_file((job / "r.PAR").string()), "new\n");
    if (!c.dangling) {
      EXPECT_EQ(get_file((store / "r.PAR").string()), c.written_through ? "new\n" : "old\n");
    } else {
      EXPECT_FALSE(fs::exists(store / "r.PAR"));
    }
    if (c.hard_linked) {
      EXPECT_EQ(get_file((store / "other.PAR").string()), "old\n");
    }
    const bool noted = console.str().find(" WAS A LINK: IT IS NOW A FILE OF ITS OWN") != std::string::npos;
    EXPECT_EQ(noted, !c.written_through) << console.str();
    EXPECT_EQ(part_files(store), std::vector<std::string>{});
    EXPECT_EQ(part_files(job), std::vector<std::string>{});
  }
}

// Written through a link, a stop names the file by its link and leaves the
// target as it was, its new file gone; an input opened after the output
// that reaches the target stops the run before the target is touched.
TEST(StagedFiles, AStopLeavesTheTargetOfALinkWrittenThroughAsItWas) {
  for (const bool input_after : {false, true}) {
    SCOPED_TRACE(input_after ? "the target read as an input afterwards" : "a fault");
    TempDir dir;
    const fs::path job = dir.path() / "job", store = dir.path() / "store";
    fs::create_directories(job);
    fs::create_directories(store);
    put_file((store / "r.SCO").string(), "old\n");
    fs::create_symlink(store / "r.SCO", job / "r.SCO");
    std::ostringstream console;
    try {
      Units units(console);
      units.stage_outputs({});
      units.write_links_through({});
      units.open_text(10, (job / "r.SCO").string(), How::Replace);
      units.text(10).put_line("new");
      units.flush_all();
      const fs::path input = input_after ? store / "r.SCO" : job / "missing.dat";
      units.open_text(11, input.string(), How::Existing);
      ADD_FAILURE() << "no stop";
    } catch (const PhaseStop&) {
    }
    EXPECT_EQ(get_file((store / "r.SCO").string()), "old\n");
    EXPECT_TRUE(fs::is_symlink(job / "r.SCO"));
    EXPECT_EQ(part_files(store), std::vector<std::string>{});
    if (input_after) {
      EXPECT_NE(console.str().find("THAT IT READS (A LINK): RUN ABORTED"), std::string::npos)
          << console.str();
    } else {
      EXPECT_NE(console.str().find(" NOT COMPLETED, LEFT AS IT WAS: " + (job / "r.SCO").string()),
                std::string::npos)
          << console.str();
    }
  }
}
