/*
 * Checks how text files are found, read and written, and which message box a failure brings up.
 * The Files tests work on real files in the fixture's folder, while the last test swaps in file
 * services that live in memory. Failures come back as false from the open functions, and the boxes
 * they would show are collected in a ScopedMessageRecorder, which has to exist before the call
 * being checked. Texts are compared both as lines, through the reader, and as raw bytes, so that
 * line ends are checked too.
 */
#include "model/ui_services.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir_fixture.h"

namespace kvq::model {
namespace {

using common::FileError;

namespace fs = std::filesystem;

// Adds two ways of looking at a file to the temporary folder: its exact bytes, and its lines as
// the reader under test delivers them.
class Files : public TempDirTest {
 protected:
  // Opened in binary mode so that CR and Ctrl-Z reach the comparison unchanged.
  std::string bytes_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // A failed open is recorded as a test failure but does not stop the helper, so the pointer is
  // tested before each use and the result is then an empty list.
  std::vector<std::string> lines_of(const std::string& path) {
    std::unique_ptr<TextInput> in;
    EXPECT_TRUE(OpenFileForRead(MessageOwner::None, path, in));
    std::vector<std::string> lines;
    std::string line;
    while (in && in->ReadString(line)) lines.push_back(line);
    // ReadString returns false at the end of the text, so Failed() is asked afterwards to tell a
    // normal end from a read error.
    if (in) {
      EXPECT_FALSE(in->Failed());
    }
    return lines;
  }
};

TEST_F(Files, ReadsLinesEndingInLfOrCrLf) {
  using Lines = std::vector<std::string>;
  // A closing line end adds no empty line here, unlike in StrSplitLines. The Ctrl-Z literal is
  // broken in two because the letter c is a hexadecimal digit and would otherwise become part of
  // the escape.
  const std::pair<std::string, Lines> cases[] = {
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},           // a last line without its line end counts
      {"a\n\nb\n", {"a", "", "b"}},
      {"a\nb\x1a" "c\n", {"a", "b"}},   // Ctrl-Z ends the text
      {"", {}},
      {"x\tY", {"x\tY"}},
  };
  for (const auto& [bytes, lines] : cases) EXPECT_EQ(lines_of(put("t.txt", bytes)), lines) << bytes;
}

TEST_F(Files, OpensNamesIgnoringCaseAndBackslashes) {
  put("Job1.KVQ", "line\n");
  EXPECT_EQ(lines_of((dir / "JOB1.kvq").string()), std::vector<std::string>{"line"});
  fs::create_directories(dir / "Sub");
  put("Sub/data.dat", "1\n");
  // Backslashes become slashes, so names written the Windows way lead to the same file.
  EXPECT_EQ(ResolveFileName(dir.string() + "\\Sub\\data.dat"), (dir / "Sub/data.dat").string());
  EXPECT_EQ(lines_of(dir.string() + "\\Sub\\DATA.DAT"), std::vector<std::string>{"1"});
}

// The desktop takes a name for the file the phases open under it: the
// exact name, else the one file of its folder that matches ignoring case
// (a folder is no such file), else the name as given.
TEST_F(Files, ResolvesANameAsThePhasesDo) {
  // The file system must tell upper from lower case: three.dat and THREE.DAT have to exist side by
  // side to make "Three.dat" ambiguous, and an ambiguous name is returned as given.
  put("one.dat", "1\n");
  put("Two.dat", "2\n");
  put("three.dat", "3\n");
  put("THREE.DAT", "3\n");
  fs::create_directories(dir / "FOUR.DAT");
  // Only ASCII letters are matched ignoring case. The byte E9 must agree exactly, so a name with
  // C9 in its place finds nothing and comes back unchanged.
  put("r\xe9sultats.dat", "5\n");
  const std::pair<std::string, std::string> cases[] = {
      {"one.dat", "one.dat"},          {"ONE.DAT", "one.dat"},
      {"two.dat", "Two.dat"},          {"Three.dat", "Three.dat"},
      {"four.dat", "four.dat"},        {"R\xe9SULTATS.dat", "r\xe9sultats.dat"},
      {"R\xc9SULTATS.dat", "R\xc9SULTATS.dat"},
  };
  for (const auto& [given, found] : cases)
    EXPECT_EQ(ResolveFileName(given, dir.string()), (dir / found).string()) << given;
}

TEST_F(Files, WritesKeepingTheFileLineEnds) {
  ScopedMessageRecorder rec;
  std::unique_ptr<TextOutput> out;
  const std::string fresh = (dir / "new.dat").string();
  ASSERT_TRUE(OpenFileForWrite(MessageOwner::None, fresh, out, true));
  out->WriteString("one");
  out->WriteString("two");
  EXPECT_TRUE(out->Close());
  // A new file gets LF line ends, and WriteString adds the line end itself.
  EXPECT_EQ(bytes_of(fresh), "one\ntwo\n");

  // An existing file is replaced in full but keeps its own kind of line end, here CR LF.
  const std::string old = put("old.dat", "x\r\ny\r\nz\r\n");
  ASSERT_TRUE(OpenFileForWrite(MessageOwner::None, old, out, true));
  out->WriteString("only");
  // Destroying the writer also finishes the file; this must happen before the bytes are read back.
  out.reset();
  EXPECT_EQ(bytes_of(old), "only\r\n");
  EXPECT_TRUE(rec.boxes.empty());
}

TEST_F(Files, OpenFailuresAreShownOnce) {
  ScopedMessageRecorder rec;
  std::unique_ptr<TextInput> in;
  const std::string missing = (dir / "missing.txt").string();
  EXPECT_FALSE(OpenFileForRead(MessageOwner::ActiveView, missing, in));
  // A plain file stands where a folder is needed, which is reported as a bad path and not as a
  // missing file.
  const std::string through_file = put("plain.txt", "x") + "/inner.txt";
  EXPECT_FALSE(OpenFileForRead(MessageOwner::None, through_file, in));
  std::unique_ptr<TextOutput> out;
  EXPECT_FALSE(OpenFileForWrite(MessageOwner::None, dir.string(), out, true));
  EXPECT_FALSE(OpenFileForRead(MessageOwner::None, "", in));  // empty: no message
  // Four opens fail but only three show a box. The assertion stops the test here if the count is
  // wrong, since the lines below index the list.
  ASSERT_EQ(rec.boxes.size(), 3u);
  EXPECT_EQ(rec.boxes[0], (MessageBoxCall{"File Not Found",
                                          "The file:\n\n    \"" + missing +
                                              "\"\n\ncould not be found.",
                                          MessageIcon::Warning, MessageOwner::ActiveView}));
  EXPECT_EQ(rec.boxes[1].caption, "Invalid File Path");
  EXPECT_EQ(rec.boxes[1].text,
            "The file:\n\n    \"" + through_file + "\"\n\nhas an invalid path.");
  EXPECT_EQ(rec.boxes[2].caption, "Invalid File Path");
}

TEST(FileErrors, EveryCauseHasItsBox) {
  struct Case { FileError cause; const char* caption; const char* text; };
  // The texts must match to the last line break, and some end in one while others do not.
  // Directory full, hardware error and disk full do not mention the path.
  const Case cases[] = {
      {FileError::Generic, "File Open Error", "Error while opening the file:\n\n    \"p\"\n"},
      {FileError::FileNotFound, "File Not Found", "The file:\n\n    \"p\"\n\ncould not be found."},
      {FileError::BadPath, "Invalid File Path", "The file:\n\n    \"p\"\n\nhas an invalid path."},
      {FileError::TooManyOpenFiles, "Too Many Open Files",
       "The file:\n\n    \"p\"\n\ncannot be opened because the permitted number of open files was exceeded."},
      {FileError::AccessDenied, "Read Access Error",
       "You do not have read access to the file:\n\n    \"p\"\n\n"},
      {FileError::InvalidFile, "Invalid File Handle",
       "The file:\n\n    \"p\"\n\nhas an invalid file handle.\n"},
      {FileError::RemoveCurrentDir, "Cannot Remove Current Directory",
       "The current working directory:\n\n    \"p\"\n\ncannot be removed."},
      {FileError::DirectoryFull, "Directory Full", "There are no more directory entries."},
      {FileError::BadSeek, "Bad Seek Pointer",
       "Error trying to set the file pointer for the file:\n\n    \"p\"\n\n"},
      {FileError::HardIO, "Hardware Error", "There was a hardware error."},
      {FileError::SharingViolation, "Sharing Violation",
       "Sharing violation while trying to open the file:\n\n    \"p\"\n\n"},
      {FileError::LockViolation, "Lock Violation", "Unable to lock the file:\n\n    \"p\"\n\n"},
      {FileError::DiskFull, "Disk Full", "The disk is full."},
      {FileError::EndOfFile, "End Of File Was Reached",
       "Error trying to read past the end of the file:\n\n    \"p\"\n\n"},
  };
  for (const Case& c : cases) {
    // A fresh recorder for each cause keeps the expected count at 1.
    ScopedMessageRecorder rec;
    ReportFileException(MessageOwner::None, c.cause, "p");
    ASSERT_EQ(rec.boxes.size(), 1u);
    EXPECT_EQ(rec.boxes[0].caption, c.caption);
    EXPECT_EQ(rec.boxes[0].text, c.text);
    EXPECT_EQ(rec.boxes[0].icon, MessageIcon::Warning);
  }
  // Without an error there is nothing to show, so no box may appear.
  ScopedMessageRecorder rec;
  ReportFileException(MessageOwner::None, FileError::None, "p");
  EXPECT_TRUE(rec.boxes.empty());
}

// File services can be replaced, for example by the GUI or by a test.
class MemoryFiles : public FileServices {
 public:
  class Input : public TextInput {
   public:
    explicit Input(std::vector<std::string> l) : lines(std::move(l)) {}
    // At the end the caller's line is left as it was; only the return value tells that nothing was
    // read.
    bool ReadString(std::string& line) override {
      if (next >= lines.size()) return false;
      line = lines[next++];
      return true;
    }
    bool Failed() const override { return false; }
    std::vector<std::string> lines;
    std::size_t next = 0;
  };
  // The cause is set before null is returned, because the open function picks its message box from
  // it.
  std::unique_ptr<TextInput> open_read(const std::string& path, bool, FileError& cause) override {
    if (path != "mem") {
      cause = FileError::SharingViolation;
      return nullptr;
    }
    return std::make_unique<Input>(std::vector<std::string>{"m1", "m2"});
  }
  std::unique_ptr<TextOutput> open_write(const std::string&, bool, FileError& cause) override {
    cause = FileError::DiskFull;
    return nullptr;
  }
};

TEST(FileServicesTest, CanBeReplaced) {
  MemoryFiles mem;
  // The earlier services are kept and put back below while mem still exists, since they are
  // registered by pointer.
  FileServices* before = SetFileServices(&mem);
  ScopedMessageRecorder rec;
  std::unique_ptr<TextInput> in;
  ASSERT_TRUE(OpenFileForRead(MessageOwner::None, "mem", in));
  std::string line;
  ASSERT_TRUE(in->ReadString(line));
  EXPECT_EQ(line, "m1");
  EXPECT_FALSE(OpenFileForRead(MessageOwner::None, "other", in));
  std::unique_ptr<TextOutput> out;
  EXPECT_FALSE(OpenFileForWrite(MessageOwner::None, "x", out, true));
  SetFileServices(before);
  // Only the two refused opens show a box, in call order, with captions that follow from the
  // causes MemoryFiles set.
  ASSERT_EQ(rec.boxes.size(), 2u);
  EXPECT_EQ(rec.boxes[0].caption, "Sharing Violation");
  EXPECT_EQ(rec.boxes[1].caption, "Disk Full");
}

}  // namespace
}  // namespace kvq::model
