/*
 * Checks how IniFile reads and rewrites small settings files. Section and key names are matched
 * without regard to case and the first match wins, for reading and writing alike. A write goes to
 * disk at once and touches only the lines concerned; if that fails, the change stays in memory,
 * reads return it, and flush() tries again. Reads notice a file changed on disk, so two objects
 * can work on the same one.
 */
#include "platform/ini_file.h"

#include "temp_folder.h"
#include "write_faults.h"

#include <gtest/gtest.h>

using kvq::platform::IniFile;

namespace {

// The blanks around the second value, the comments and the CRLF line ends all matter to the
// checks. The save test repeats this text in full, so a change here needs the same change there.
const std::string kSample =
    "; settings of the front end\r\n"
    "[AppWin]\r\n"
    "OpenLastDoc=1\r\n"
    "LastActieDoc = /home/ann/job one.KVQ \r\n"
    "\r\n"
    "[Recent File List]\r\n"
    "File1=/home/ann/a.KVQ\r\n"
    "; kept as it stands\r\n"
    "\r\n"
    "[Workspace]\r\n"
    "CharWS=500\r\n"
    "NumWS=2000\r\n";

TEST(IniFile, ReadsValuesIgnoringCaseAndTrimmed) {
  TempFolder dir;
  WriteBytes(dir / "a.ini", kSample);
  IniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.getString("appwin", "LASTACTIEDOC"), "/home/ann/job one.KVQ");
  EXPECT_EQ(ini.getString("AppWin", "Missing", "fallback"), "fallback");
  EXPECT_EQ(ini.getString("NoSuchSection", "OpenLastDoc", "x"), "x");
  EXPECT_EQ(ini.getInt("workspace", "numws", 7), 2000);
  EXPECT_EQ(ini.sectionNames(),
            (std::vector<std::string>{"AppWin", "Recent File List", "Workspace"}));
  EXPECT_EQ(ini.keyNames("APPWIN"), (std::vector<std::string>{"OpenLastDoc", "LastActieDoc"}));
  EXPECT_EQ(ini.sectionLines("Recent File List"),
            (std::vector<std::string>{"File1=/home/ann/a.KVQ"}));
}

TEST(IniFile, FirstOccurrenceWins) {
  TempFolder dir;
  WriteBytes(dir / "a.ini",
             "[Editor]\nExt=KVQ\next=PH1\n[editor]\nExt=PH2\nOther=1\n");
  IniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.getString("Editor", "Ext"), "KVQ");
  // The second section of the same name is not searched.
  EXPECT_FALSE(ini.value("Editor", "Other"));
  // Writing must hit the same line that reading finds, or the new value would stay hidden behind
  // the first Ext.
  ASSERT_TRUE(ini.writeString("EDITOR", "EXT", "KVQ, PH1"));
  EXPECT_EQ(ReadBytes(dir / "a.ini"), "[Editor]\nExt=KVQ, PH1\next=PH1\n[editor]\nExt=PH2\nOther=1\n");
}

TEST(IniFile, QuotedValuesLoseTheirQuotes) {
  TempFolder dir;
  // Quotes go only when the same mark stands at both ends. Blanks are trimmed outside the quotes,
  // so a keeps the one inside.
  WriteBytes(dir / "a.ini", "[S]\na=\"x y \"\nb='z'\nc=\"half\nd='mixed\"\n");
  IniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.getString("S", "a"), "x y ");
  EXPECT_EQ(ini.getString("S", "b"), "z");
  EXPECT_EQ(ini.getString("S", "c"), "\"half");
  EXPECT_EQ(ini.getString("S", "d"), "'mixed\"");
}

TEST(IniFile, IntegerRule) {
  TempFolder dir;
  WriteBytes(dir / "a.ini",
             "[S]\nplain=42\nblank=\nspaced=  17 \nneg=-5\nplus=+8\ntail=12abc\n"
             "word=abc\nhex=0x1F\nwrap=4294967297\n");
  IniFile ini(dir / "a.ini");
  // The default of 99 is for a missing or blank value; word has no digits and gives 0. Reading
  // stops at the first character that is no digit, so 0x1F gives 0 and 12abc gives 12. 4294967297
  // is 2^32 + 1 and wraps to 1 in 32 bits.
  struct Case { const char* key; int expected; } cases[] = {
      {"plain", 42}, {"blank", 99}, {"spaced", 17}, {"neg", -5}, {"plus", 8},
      {"tail", 12},  {"word", 0},   {"hex", 0},     {"wrap", 1}, {"missing", 99},
  };
  for (const Case& c : cases) EXPECT_EQ(ini.getInt("S", c.key, 99), c.expected) << c.key;
}

TEST(IniFile, SaveChangesOnlyTheChangedLinesByteForByte) {
  TempFolder dir;
  WriteBytes(dir / "a.ini", kSample);
  IniFile ini(dir / "a.ini");
  ASSERT_TRUE(ini.writeString("workspace", "charws", "600"));   // changed key, spelling kept
  ASSERT_TRUE(ini.writeString("AppWin", "OpenLastDoc", "1"));   // same value: nothing changes
  ASSERT_TRUE(ini.writeString("AppWin", "Placement", "0x2"));   // new key after the last one
  ASSERT_TRUE(ini.writeString("ChildWin", "Placement", "0x1")); // new section at the end
  // Added lines take over the CRLF of the file. The new key stands ahead of the blank line that
  // parts the sections, and the new section gets such a line before it.
  EXPECT_EQ(ReadBytes(dir / "a.ini"),
            "; settings of the front end\r\n"
            "[AppWin]\r\n"
            "OpenLastDoc=1\r\n"
            "LastActieDoc = /home/ann/job one.KVQ \r\n"
            "Placement=0x2\r\n"
            "\r\n"
            "[Recent File List]\r\n"
            "File1=/home/ann/a.KVQ\r\n"
            "; kept as it stands\r\n"
            "\r\n"
            "[Workspace]\r\n"
            "CharWS=600\r\n"
            "NumWS=2000\r\n"
            "\r\n"
            "[ChildWin]\r\n"
            "Placement=0x1\r\n");
}

TEST(IniFile, CreatedByTheFirstWriteWithLfLineEnds) {
  TempFolder dir;
  IniFile ini(dir / "new.ini");
  EXPECT_EQ(ini.getString("AppWin", "OpenLastDoc", "d"), "d");
  EXPECT_FALSE(std::filesystem::exists(dir / "new.ini"));
  ASSERT_TRUE(ini.writeString("AppWin", "OpenLastDoc", "1"));
  ASSERT_TRUE(ini.writeInt("Workspace", "CharWS", 500));
  EXPECT_EQ(ReadBytes(dir / "new.ini"), "[AppWin]\nOpenLastDoc=1\n\n[Workspace]\nCharWS=500\n");
}

TEST(IniFile, DeletesAndReplacesSections) {
  TempFolder dir;
  WriteBytes(dir / "a.ini", "[A]\nx=1\ny=2\n\n[B]\n; note\nz=3\n\n[C]\nw=4\n");
  IniFile ini(dir / "a.ini");
  ASSERT_TRUE(ini.deleteKey("a", "X"));
  ASSERT_TRUE(ini.writeSection("b", {"p=1", "q=2"}));
  ASSERT_TRUE(ini.deleteSection("C"));
  // writeSection replaces the note in B along with its keys. The blank line before the header of C
  // survives both that and the deletion of C, so it now ends the file.
  EXPECT_EQ(ReadBytes(dir / "a.ini"), "[A]\ny=2\n\n[B]\np=1\nq=2\n\n");
}

TEST(IniFile, SeesChangesMadeByOthersOnDisk) {
  TempFolder dir;
  WriteBytes(dir / "a.ini", "[S]\nk=1\n");
  IniFile ini(dir / "a.ini");
  EXPECT_EQ(ini.getInt("S", "k", 0), 1);
  WriteBytes(dir / "a.ini", "[S]\nk=22\n");  // another length: seen even within one clock tick
  EXPECT_EQ(ini.getInt("S", "k", 0), 22);
  // Another writer's file renamed over ours, of the same length and time.
  const auto time = std::filesystem::last_write_time(dir / "a.ini");
  WriteBytes(dir / "b.ini", "[S]\nk=33\n");
  // Set after the write, which would change the time again, and before the rename, which keeps it.
  // Both files are nine bytes long, so neither length nor time tells them apart.
  std::filesystem::last_write_time(dir / "b.ini", time);
  std::filesystem::rename(dir / "b.ini", dir / "a.ini");
  EXPECT_EQ(ini.getInt("S", "k", 0), 33);
  // Two objects on one file see each other's writes.
  IniFile other(dir / "a.ini");
  ASSERT_TRUE(other.writeString("S", "k", "44"));
  EXPECT_EQ(ini.getInt("S", "k", 0), 44);
}

TEST(IniFile, UnwritableFileKeepsValuesInMemory) {
  TempFolder dir;
  // A plain file where the folder should be: nobody can create the file.
  WriteBytes(dir / "blocked", "");
  IniFile ini(dir / "blocked" / "a.ini");
  EXPECT_FALSE(ini.writeString("S", "k", "2"));
  EXPECT_FALSE(ini.lastError().empty());
  EXPECT_TRUE(ini.hasUnwrittenChanges());
  EXPECT_EQ(ini.getInt("S", "k", 0), 2);
  // Now the folder can be made, and flush() alone must write the pending change, with no second
  // writeString.
  std::filesystem::remove(dir / "blocked");
  std::filesystem::create_directories(dir / "blocked");
  EXPECT_TRUE(ini.flush());
  EXPECT_EQ(ReadBytes(dir / "blocked" / "a.ini"), "[S]\nk=2\n");
}

// On a full disk the settings file keeps its old bytes (a small file is
// written only when flushed: that is checked too) and the change stays in
// memory until a later write succeeds.
TEST(IniFile, FullDiskKeepsTheOldFile) {
  TempFolder dir;
  const std::string old = "[S]\nk=1\n; " + std::string(200, 'c') + "\n";
  WriteBytes(dir / "a.ini", old);
  IniFile ini(dir / "a.ini");
  {
    // The file is over 200 bytes long and cannot fit into 16. The limit ends with the block, so
    // that flush() can succeed later.
    kvq_test::FileSizeLimit full(16);
    EXPECT_FALSE(ini.writeString("S", "k", "2"));
  }
  EXPECT_EQ(ReadBytes(dir / "a.ini"), old);
  // The disk still says 1; reading must not load that over the pending 2.
  EXPECT_EQ(ini.getInt("S", "k", 0), 2);
  EXPECT_TRUE(ini.flush());
  EXPECT_EQ(ReadBytes(dir / "a.ini").substr(0, 8), "[S]\nk=2\n");
}

}  // namespace
