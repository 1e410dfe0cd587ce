/*
 * Checks the phase-1 entry point from its argument list to its exit status, console text and the
 * files it leaves. Most tests call it in-process through run(), which captures the console in a
 * string, and work in their own TempDir so that files can be seeded beforehand and compared
 * afterwards. The size table instead calls the command-line reader directly, and the last test
 * starts the built program through the shell. Together they pin an order: sizes are checked first,
 * then memory, then the command file is looked for, and the plot files are reset after that.
 */
#include "one/run/main_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <sstream>

#include "support/temp_dir.h"
#include "common/files/command_line.h"
#include "common/text/stop.h"

using namespace kvq;
using kvq::testing::get_file;
using kvq::testing::put_file;
using kvq::testing::TempDir;

namespace {

// Each plot file is paired with the one line that is its whole content after a reset.
const char* const kPlotFiles[][2] = {
    {"kqxtotinfo_file", "  TOTAL INFORMATION FILE\n"}, {"kqxinfo_file", "  ITEM INFORMATION FILE\n"},
    {"kqxtmp_file", "  TEMP ICC FILE\n"},              {"kqxicc_file", "  ITEM ICC FILE\n"},
    {"kqxscore_file", "  SCORE FILE\n"},
};

// The first line is printed before the sizes are checked; the box follows once they are accepted,
// so refused sizes show the first line without it.
const std::string kBanner =
    " RUNNING PHASE 1: PLEASE WAIT... \n"
    "     \n"
    "                             ----------------------------------|    \n"
    "                             |                                 |    \n"
    "                             |     KAVRO-QX VERSION 3.0        |    \n"
    "                             |                                 |    \n"
    "                             |    ITEM MAINTENANCE PROGRAM     |    \n"
    "                             |                                 |    \n"
    "                             |---------------------------------|    \n";

// `entered` is the argument exactly as typed, while `word` is the keyword it was taken for:
// "CHARS=500" is reported under CHAR.
std::string usage(std::string entered, std::string word) {
  return " RUNNING PHASE 1: PLEASE WAIT... \n You have entered:\n   \"" + entered +
         "\"\n\n Usage:\n " + word + "=n\n Where n is a positive number\n Note: NO spaces\n";
}

// The smallest job that runs to its end: data in the command file.
const std::string kSmallJob =
    "TITLE 1\nTITLE 2\n>GLOBAL NPA=1;\n>LENGTH NIT=(3);\n>INPUT NID=1;\n>ITEMS;\n>TEST;\n(4A1)\n"
    "A110\nB011\nC101\n\n";

struct Result {
  int status;
  std::string console;
};

Result run(std::vector<std::string> args) {
  std::ostringstream console;
  int status = p1::run_kvq1(args, console);
  return {status, console.str()};
}

}  // namespace

TEST(Main1, CommandLineSizes) {
  struct Case {
    std::vector<std::string> args;
    std::int64_t num, chr;  // in units of 1024 locations
  };
  // With no sizes given the result is 500 and 100, and smaller requests such as CHAR=50 are raised
  // to these. Two arguments after the job name count, so NUM=9000 in third place is ignored and
  // 600 stays.
  const Case cases[] = {
      {{"job", "CHAR=500", "NUM=2000"}, 2000, 500},
      {{"job", "NUM=2000", "CHAR=500"}, 2000, 500},
      {{"job"}, 500, 100},
      {{"job", "CHAR=50"}, 500, 100},
      {{"job", "CHAR=-3"}, 500, 100},
      {{"job", "NUM=0"}, 500, 100},
      {{"job", "CHAR:500"}, 500, 500},           // the fifth character is not checked
      {{"job", "char=500", "NUM=900"}, 900, 100}, // lower case is passed over
      {{"job", "NUM=600", "NUM=700"}, 700, 100},  // the later one counts
      {{"job", "CHAR=200", "NUM=600", "NUM=9000"}, 600, 200},
      {{"job", "NUM=  800 ,9"}, 800, 100},
      {{"job", "CHAR=+300"}, 500, 300},
      {{"job", "xyz", "CHAR=300"}, 500, 300},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::ostringstream console;
    common::ConsoleOut con(console);
    std::int32_t num = 0, chr = 0;
    EXPECT_TRUE(common::phase_workspace_sizes(p1::read_command_line(c.args, con), num, chr));
    // Sizes come back in locations: NUM=2000 gives 2000 × 1024 = 2048000.
    EXPECT_EQ(num, c.num * 1024);
    EXPECT_EQ(chr, c.chr * 1024);
    EXPECT_EQ(console.str(), "");
  }
}

TEST(Main1, MalformedSizesPrintUsageAndTouchNothing) {
  struct Case {
    std::string arg, word;
  };
  // CHARS=500 fails because the unchecked fifth character is the S, which leaves "=500" where a
  // number must start. 99999999999 does not fit in 32 bits and gets the usage text, not the memory
  // message.
  const Case cases[] = {
      {"CHAR=5O0", "CHAR"}, {"NUM=", "NUM"},  {"CHARS=500", "CHAR"}, {"NUM=2.5", "NUM"},
      {"CHAR=", "CHAR"},    {"NUMx", "NUM"},  {"NUM=99999999999", "NUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    TempDir dir;
    put_file(dir / "kqxicc_file", "curves\n");
    // A valid CHAR=200 comes first, showing that one good size does not rescue a bad one after it.
    Result r = run({dir / "job", "CHAR=200", c.arg});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, usage(c.arg, c.word));
    EXPECT_EQ(get_file(dir / "kqxicc_file"), "curves\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "kqxtotinfo_file"));
  }
}

TEST(Main1, PlotFilesResetBesideTheCommandFile) {
  TempDir dir;
  std::filesystem::create_directory(dir.path() / "runs");
  put_file(dir / "runs/kqxicc_file", "an old curve\nand another\n");
  Result r = run({dir / "runs\\job"});  // "\" ends a folder as "/" does
  EXPECT_EQ(r.status, 1);
  // The message shows the name as typed, backslash included, with the extension added and blanks
  // up to 128 characters.
  std::string field = dir / "runs\\job.KVQ";
  field.resize(128, ' ');
  EXPECT_EQ(r.console, kBanner + " Sorry, cannot find  " + field +
                           "\n Supply requested file or correct the file name.\nJob aborted.\n");
  // A command file that is not there changes nothing in the folder.
  EXPECT_EQ(get_file(dir / "runs/kqxicc_file"), "an old curve\nand another\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "runs/kqxscore_file"));
  EXPECT_FALSE(std::filesystem::exists(dir / "runs/job.PH1"));
  // Found, the plot files beside it are reset.
  put_file(dir / "runs/job.KVQ", kSmallJob);
  run({dir / "runs\\job"});
  // kqxicc_file held two old lines until now, so equality here also proves that it was replaced
  // and not appended to.
  for (const auto& f : kPlotFiles) EXPECT_EQ(get_file(dir / ("runs/" + std::string(f[0]))), f[1]);
}

TEST(Main1, NormalTerminationWhenTheCommandFileIsThere) {
  TempDir dir;
  put_file(dir / "Job.kvq", kSmallJob);  // found ignoring case
  // The run's own files (mf.dat, IF.DAT, ...) go to the working folder.
  const std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  // The blanks around the name must be trimmed before the extension is added, or the file would
  // not be found.
  Result r = run({"  " + (dir / "job") + "  ", "CHAR=500", "NUM=2000"});
  // The working folder belongs to the whole process, so it is put back before any later test runs.
  std::filesystem::current_path(old);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.console.substr(0, kBanner.size()), kBanner);
  EXPECT_TRUE(r.console.ends_with("\n\n\nNORMAL TERMINATION OF PHASE 1\n"));
}

TEST(Main1, BlankArgumentAsksForTheName) {
  Result r = run({"   "});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.console, " RUNNING PHASE 1: PLEASE WAIT... \n\n\n"
                       "          PLEASE TYPE THE COMMAND FILE NAME (WITHOUT EXTENSION)\n\n"
                       "                 AFTER THE KAVRO-QX COMMAND.          \n\n\n\n"
                       "PHASE-1 ABORTED\n");
}

// 2097152 × 1024 = 2^31, one more than a signed 32-bit number holds. NUM and CHAR are each pushed
// past the limit in turn, with the other left acceptable.
TEST(Main1, SizesBeyondMemoryAreRefused) {
  TempDir dir;
  // Location counts past 32 bits.
  for (auto [num, chr] : {std::pair{"NUM=2097152", "CHAR=100"}, {"NUM=500", "CHAR=2097152"}}) {
    SCOPED_TRACE(num);
    Result r = run({dir / "job", num, chr});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.console, " RUNNING PHASE 1: PLEASE WAIT... \n"
                         " *** Unable to allocate requested memory *** \n"
                         " ***   Decrease CHAR and/or NUM space    *** \n");
    EXPECT_FALSE(std::filesystem::exists(dir / "kqxscore_file"));  // nothing touched
  }
}

// The program itself: exit status and standard output.
TEST(Main1, ProgramExitStatus) {
  TempDir dir;
  put_file(dir / "job.KVQ", kSmallJob);
  struct Case {
    std::string args;
    int status;
    std::string last_line;
  };
  const Case cases[] = {
      {"job CHAR=500 NUM=2000", 0, "NORMAL TERMINATION OF PHASE 1"},
      {"\"  job  \"", 0, "NORMAL TERMINATION OF PHASE 1"},
      {"nojob", 1, "Job aborted."},
      {"job NUM=x", 1, " Note: NO spaces"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    // The cd lets the bare name "job" resolve in the temporary folder and keeps the run's own
    // files there. The arguments are left unquoted so that the shell splits them; the case with
    // blanks brings its own quotes.
    std::string cmd = "cd '" + dir.path().string() + "' && '" KVQ_BIN_DIR "/KVQ1' " + c.args +
                      " > out.txt 2> err.txt";
    int rc = std::system(cmd.c_str());
    // std::system returns a wait status, not the exit code, so it has to be unpacked with the wait
    // macros.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), c.status);
    std::string out = get_file(dir / "out.txt");
    ASSERT_FALSE(out.empty());
    // The final newline is dropped so that rfind stops at the one before the last line.
    out.pop_back();
    EXPECT_EQ(out.substr(out.rfind('\n') + 1), c.last_line);
    EXPECT_EQ(get_file(dir / "err.txt"), "");
    // The cases share one folder, and the first successful run resets this file. The failing cases
    // find it already in place, so a case that stops early must not be moved to the front.
    EXPECT_EQ(get_file(dir / "kqxtmp_file"), "  TEMP ICC FILE\n");
  }
}
