// What a stopped phase says of its result files, checked against the files:
// a file never put in place is named as left as it was and holds its old
// bytes; one put in place for the next phase and written since is named as
// put in place last and holds what was put there; one put in place and not
// written since is complete and is not named.
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

#include "common/staged_files.h"
#include "common/stop.h"
#include "common/units.h"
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
