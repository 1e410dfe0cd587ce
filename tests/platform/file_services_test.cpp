/*
 * Runs the platform file helpers against real files, from path tests and time comparison to
 * replacing a file, checking a new name and editing text by columns. Cases that touch the disk
 * make their own TempFolder, so none sees another's files. Where a message box is expected, a
 * ScriptedPrompts has to exist before the call: it gives the answers queued with answer() and
 * records the boxes, on whose number and order the checks rely.
 */
#include "platform/file_services.h"

#include "platform/prompts.h"
#include "platform/save_file.h"
#include "qt_printers.h"
#include "temp_folder.h"
#include "write_faults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <optional>

using namespace kvq::platform;
using kvq::common::FileError;
namespace fs = std::filesystem;

namespace {

TEST(FileTests, FilesFoldersAndPrograms) {
  TempFolder dir;
  WriteBytes(dir / "a.KVQ", "x");
  WriteBytes(dir / "prog", "#!/bin/sh\n");
  fs::permissions(dir / "prog", fs::perms::owner_exec, fs::perm_options::add);
  EXPECT_TRUE(FileExists(dir / "a.KVQ"));
  EXPECT_FALSE(FileExists(dir.path()));
  EXPECT_FALSE(FileExists(dir / "none"));
  EXPECT_TRUE(IsDirectory(dir.path()));
  EXPECT_FALSE(IsDirectory(dir / "a.KVQ"));
  EXPECT_TRUE(ProgramExists(dir / "prog"));
  EXPECT_FALSE(ProgramExists(dir / "a.KVQ"));  // no execute bit
  EXPECT_FALSE(ProgramExists(dir.path()));     // a folder has one, but is no program
  // This path leaves the folder through ".." and comes back by its name, so comparing the texts
  // would call the two different; the link below must be followed too.
  EXPECT_TRUE(IsSamePath(dir / "a.KVQ", dir / "." / ".." / dir.path().filename() / "a.KVQ"));
  fs::create_symlink(dir / "a.KVQ", dir / "link.KVQ");
  EXPECT_TRUE(IsSamePath(dir / "a.KVQ", dir / "link.KVQ"));
  EXPECT_FALSE(IsSamePath(dir / "a.KVQ", dir / "A.KVQ"));
}

TEST(FileTests, CompareFileTimesToTheNanosecond) {
  TempFolder dir;
  WriteBytes(dir / "a", "1");
  WriteBytes(dir / "b", "2");
  // One time point serves both files, so they differ by exactly one nanosecond; two calls of now()
  // would leave the distance unknown.
  const auto t = fs::file_time_type::clock::now();
  fs::last_write_time(dir / "a", t);
  fs::last_write_time(dir / "b", t + std::chrono::nanoseconds(1));
  EXPECT_EQ(CompareFileTimes(dir / "a", dir / "b"), -1);
  EXPECT_EQ(CompareFileTimes(dir / "b", dir / "a"), 1);
  fs::last_write_time(dir / "b", t);
  EXPECT_EQ(CompareFileTimes(dir / "a", dir / "b"), 0);
  // A missing file counts as the later one, whichever side it is on, and two missing files are
  // equal.
  EXPECT_EQ(CompareFileTimes(dir / "a", dir / "none"), -1);
  EXPECT_EQ(CompareFileTimes(dir / "none", dir / "b"), 1);
  EXPECT_EQ(CompareFileTimes(dir / "none", dir / "other"), 0);
}

TEST(FileTests, PathParts) {
  // Only the last dot starts the extension, so .v2 stays in the name. A name without an extension,
  // as job below, gets the new one appended.
  const CKVQPathInfo info(fs::path("/home/ann/my jobs/lsat.v2.KVQ"));
  EXPECT_EQ(info.drive, "");
  EXPECT_EQ(info.folder, "/home/ann/my jobs/");
  EXPECT_EQ(info.name, "lsat.v2");
  EXPECT_EQ(info.extension, ".KVQ");
  EXPECT_EQ(info.WithExtension(".PH1"), fs::path("/home/ann/my jobs/lsat.v2.PH1"));
  const CKVQPathInfo bare(fs::path("job"));
  EXPECT_EQ(bare.folder, "");
  EXPECT_EQ(bare.WithExtension(".PH2"), fs::path("job.PH2"));
}

TEST(FileErrors, TextsAndTitles) {
  ScriptedPrompts script;
  ReportFileException(nullptr, FileError::FileNotFound, "/x/a.KVQ");
  ReportFileException(nullptr, FileError::DiskFull, "/x/a.KVQ");
  ReportFileException(nullptr, FileError::None, "/x/a.KVQ");
  // Neither None nor this number opens a box: five calls leave three boxes, and boxes[2] belongs
  // to BadPath.
  ReportFileException(nullptr, static_cast<FileError>(20), "/x/a.KVQ");
  ReportFileException(nullptr, FileError::BadPath, "/x/\xc3\xa4 b.KVQ");  // UTF-8 bytes
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 3u);
  EXPECT_EQ(boxes[0].title, "File Not Found");
  EXPECT_EQ(boxes[0].text, "The file:\n\n    \"/x/a.KVQ\"\n\ncould not be found.");
  EXPECT_EQ(boxes[0].icon, Icon::Warning);
  EXPECT_EQ(boxes[1].title, "Disk Full");
  EXPECT_EQ(boxes[1].text, "The disk is full.");
  EXPECT_EQ(boxes[2].title, "Invalid File Path");
  EXPECT_EQ(boxes[2].text, QString::fromUtf8("The file:\n\n    \"/x/\u00e4 b.KVQ\"\n\nhas an "
                                             "invalid path."));
}

TEST(OpenFiles, ReadReportsOnceAndEmptyPathIsSilent) {
  TempFolder dir;
  ScriptedPrompts script;
  std::istringstream in;
  EXPECT_FALSE(OpenFileForRead(nullptr, "", in));
  EXPECT_TRUE(script.calls().empty());
  EXPECT_FALSE(OpenFileForRead(nullptr, dir / "none.KVQ", in));
  ASSERT_EQ(script.messages().size(), 1u);
  EXPECT_EQ(script.messages()[0].title, "File Not Found");
  WriteBytes(dir / "a.KVQ", "line\r\n\xe9\n");
  ASSERT_TRUE(OpenFileForRead(nullptr, dir / "a.KVQ", in));
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all, "line\r\n\xe9\n");  // bytes as they stand
}

TEST(OpenFiles, WriteGoesThroughANewFileRenamedOverTheOld) {
  TempFolder dir;
  ScriptedPrompts script;
  WriteBytes(dir / "a.DAT", "old");
  {
    OutputFile out;
    ASSERT_TRUE(OpenFileForWrite(nullptr, dir / "a.DAT", out));
    out.Write("new\n");
    EXPECT_EQ(ReadBytes(dir / "a.DAT"), "old");  // nothing changes before Commit
  }
  EXPECT_EQ(ReadBytes(dir / "a.DAT"), "old");    // dropped without Commit
  OutputFile out;
  ASSERT_TRUE(OpenFileForWrite(nullptr, dir / "a.DAT", out));
  out.Write("new\n");
  ASSERT_TRUE(out.Commit(nullptr));
  EXPECT_EQ(ReadBytes(dir / "a.DAT"), "new\n");
  // One entry in the folder means that neither the dropped nor the committed write left its new
  // file behind.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);

  // A plain file used as a folder makes the path itself impossible, so the title speaks of the
  // path, not of a missing file.
  WriteBytes(dir / "blocked", "");
  OutputFile bad;
  EXPECT_FALSE(OpenFileForWrite(nullptr, dir / "blocked" / "a.DAT", bad));
  ASSERT_EQ(script.messages().size(), 1u);
  EXPECT_EQ(script.messages()[0].title, "Invalid File Path");
}

// A write that fails on a full disk or in a read-only folder leaves the old
// file whole, leaves no new file behind and names its cause; the flush is
// checked too (a small file is written only when it is flushed).
TEST(OpenFiles, FailedWriteKeepsTheOldFileAndNamesTheCause) {
  struct Case {
    const char* disk;
    const char* title;
  };
  for (const Case& c : {Case{"full", "Disk Full"}, Case{"read-only", "Write Access Error"}}) {
    SCOPED_TRACE(c.disk);
    TempFolder dir;
    ScriptedPrompts script;
    const std::string old(600, 'o');
    WriteBytes(dir / "a.KVQ", old);
    // Starts as true so that the check after the block passes only if opening or Commit reported
    // the failure.
    bool committed = true;
    {
      // Optionals let one loop body set up just one of the two faults, and both end with the
      // block, before the old file is read back. The limit of 100 is below the 600 bytes written,
      // so the write cannot fit.
      std::optional<kvq_test::FileSizeLimit> full;
      std::optional<kvq_test::ReadOnlyFolder> locked;
      if (c.disk == std::string("full")) full.emplace(100);
      else locked.emplace(dir.path());
      OutputFile out;
      if (OpenFileForWrite(nullptr, dir / "a.KVQ", out)) {
        out.Write(std::string(600, 'n'));
        committed = out.Commit(nullptr);
      } else {
        committed = false;
      }
      std::string error;
      int err = 0;
      // This save returns its cause in error and err and opens no box; the single message counted
      // below comes from the attempt above.
      EXPECT_FALSE(SaveFileAtomically(dir / "a.KVQ", std::string(600, 'm'), error, &err));
      EXPECT_FALSE(error.empty());
      EXPECT_NE(err, 0);
    }
    EXPECT_FALSE(committed);
    EXPECT_EQ(ReadBytes(dir / "a.KVQ"), old);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    ASSERT_EQ(script.messages().size(), 1u);
    EXPECT_EQ(script.messages()[0].title, c.title);
    EXPECT_TRUE(script.messages()[0].text.contains(QString::fromStdString((dir / "a.KVQ").string())));
  }
}

// File New in a read-only folder: the file could not be made by a save, and the box
// says that writing was refused (not reading).
TEST(NewFileName, ReadOnlyFolderIsToldAsAWriteError) {
  TempFolder dir;
  ScriptedPrompts script;
  {
    kvq_test::ReadOnlyFolder locked(dir.path());
    EXPECT_FALSE(CheckNewFileName(nullptr, dir / "b.KVQ"));
  }
  EXPECT_FALSE(FileExists(dir / "b.KVQ"));
  ASSERT_EQ(script.messages().size(), 1u);
  EXPECT_EQ(script.messages()[0].title, "Write Access Error");
}

TEST(NewFileName, ExistingFileFolderAndNewName) {
  TempFolder dir;
  ScriptedPrompts script;
  WriteBytes(dir / "a.KVQ", "keep");
  script.answer(Answer::No);
  EXPECT_FALSE(CheckNewFileName(nullptr, dir / "a.KVQ"));
  EXPECT_EQ(ReadBytes(dir / "a.KVQ"), "keep");
  script.answer(Answer::Yes);
  EXPECT_TRUE(CheckNewFileName(nullptr, dir / "a.KVQ"));
  // Nothing is written or emptied before the user saves.
  EXPECT_EQ(ReadBytes(dir / "a.KVQ"), "keep");
  // No answer is queued for the next two names: a folder is refused with a notice, and a free name
  // is accepted without a box, so four calls leave three boxes.
  fs::create_directories(dir / "sub.KVQ");
  EXPECT_FALSE(CheckNewFileName(nullptr, dir / "sub.KVQ"));
  EXPECT_TRUE(CheckNewFileName(nullptr, dir / "b.KVQ"));
  EXPECT_FALSE(FileExists(dir / "b.KVQ"));
  const auto boxes = script.messages();
  ASSERT_EQ(boxes.size(), 3u);
  const QString a = QString::fromStdString((dir / "a.KVQ").string());
  EXPECT_EQ(boxes[0].title, "File Exists - Overwrite?");
  EXPECT_EQ(boxes[0].text,
            "The file:\n\n    " + a + "\n\nalready exists,\n\nDo you want to overwrite this file?");
  EXPECT_EQ(boxes[0].buttons, Buttons::YesNo);
  EXPECT_EQ(boxes[2].title, "Name Conflict");  // never asked to overwrite a folder
  EXPECT_EQ(boxes[2].icon, Icon::Information);
}

TEST(Columns, GetAndReplace) {
  // Columns count from 1 and include both ends. The range 5 to 8 is cut at the end of the line and
  // gives ef; a first column of 0, a reversed range or one past the end gives an empty text.
  EXPECT_EQ(GetColumns("abcdef", 5, 8), "ef");
  EXPECT_EQ(GetColumns("abcdef", 2, 3), "bc");
  EXPECT_EQ(GetColumns("abcdef", 4, 3), "");
  EXPECT_EQ(GetColumns("abcdef", 0, 3), "");
  EXPECT_EQ(GetColumns("", 1, 3), "");
  EXPECT_EQ(GetColumns("abc", 7, 9), "");
  // The range is taken out and the whole text put in, so the line may change length: X over
  // columns 3 to 5 turns eight characters into six. A line that ends too early is filled with
  // blanks: abcd gets five, for columns 5 to 9, and XYZ starts at 10.
  struct Case { const char* line; int first, last; const char* text; const char* expected; } cases[] = {
      {"abcd", 10, 12, "XYZ", "abcd     XYZ"},
      {"abcdefgh", 3, 5, "XYZ", "abXYZfgh"},
      {"abcdefgh", 3, 5, "X", "abXfgh"},
      {"abcdefgh", 3, 4, "WXYZ", "abWXYZefgh"},
      {"abcd", 5, 5, "X", "abcdX"},
  };
  for (const Case& c : cases) {
    std::string line = c.line;
    ReplaceColumns(line, c.first, c.last, c.text);
    EXPECT_EQ(line, c.expected) << c.line << " " << c.first << "-" << c.last;
  }
}

}  // namespace
