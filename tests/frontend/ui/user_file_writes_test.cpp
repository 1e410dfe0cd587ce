// Every file the user owns is written by one checked writer: no sheet writes
// over the command file or the job's files, no save writes over a file it did
// not read whole or one write-protected, a file changed on the disk since it
// was read is asked about, the name asked about is the name written, and a
// save keeps symbolic and hard links, mode and owner. Each case goes the way
// a user goes: the real document and its sheets, the prompts answered as
// scripted.
#include <QPrinter>
#include <QPushButton>

#include <sys/stat.h>

#include "editor/printing.h"
#include "front_end_fixture.h"
#include "sheets/gen_labels.h"
#include "sheets/setup_general.h"
#include "sheets/starting_values.h"

namespace kvq::ui {
namespace {

class UserFileWritesTest : public FrontEndTest {
 protected:
  // The small job with its raw data in job.dat (`data` bytes).
  CKVQCmdDoc* open_job(const std::string& data) {
    write(job("job.dat"), data);
    std::string text = kSmallJob;
    text.replace(text.find(">GLOBAL NPArm = 1;"), 18, ">GLOBAL NPArm = 1, DFName = 'job.dat';");
    job_text = text;
    CKVQCmdDoc* doc = open_cmd("job.KVQ", text);
    if (doc) doc->ParseEditorText();
    return doc;
  }

  // Enter Data, with `step` on its page; the sheet is cancelled after.
  void enter_data(CKVQCmdDoc* doc, const std::function<void(sheets::CppEDEnterData&)>& step) {
    with_sheet<sheets::CpsDataED>(doc, id::ID_DATA_EXAMINEEDATA, [&](sheets::CpsDataED& s) {
      EXPECT_TRUE(s.SetActivePage(2));
      step(s.EnterData());
      s.PressCancel();
      return int(QDialog::Rejected);
    });
  }

  void save() { app->MainFrame()->FindAction(id::ID_FILE_SAVE)->trigger(); }

  static void edit(CKVQCmdDoc* doc, const std::string& text) {
    CStdZQEditCtrlEx* c = doc->GetView()->GetEditCtrl();
    c->SetSel(0, 0);
    EXPECT_TRUE(c->ReplaceSel(text));
  }

  static struct stat stat_of(const QString& path) {
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
  }

  // Every box shown, for a failure's message.
  std::string shown() const {
    std::string all;
    for (const std::string& b : boxes()) all += b + "\n";
    return all;
  }

  // The one box shown names the file and says why.
  void expect_refused(const std::string& title, const QString& file, const char* reason) {
    ASSERT_EQ(titles(), std::vector<std::string>{title}) << shown();
    EXPECT_NE(boxes().front().find(file.toStdString()), std::string::npos) << shown();
    EXPECT_NE(boxes().front().find(reason), std::string::npos) << shown();
  }

  std::string job_text;
  const std::string data = "AB 01\nCD 10\nEF 11\n";
};

// Labels -> Save and Starting Values -> "Save As User Data..." with the name
// of the command file or of its data file: refused before any question, the
// file as it was.
TEST_F(UserFileWritesTest, SheetsNeverWriteOverTheCommandFileOrTheJobsData) {
  for (const char* target : {"job.KVQ", "job.dat"}) {
    SCOPED_TRACE(target);
    CKVQCmdDoc* doc = open_job(data);
    ASSERT_NE(doc, nullptr);
    prompts.clear();
    prompts.answer(platform::Answer::Yes);  // a question, if one came
    labels_save(doc, QString::fromLatin1(target));
    expect_refused("File Not Written", job(target), "item labels would replace it");
    prompts.clear();
    save_as_user_data(doc, job(target));
    expect_refused("File Not Written", job(target), "starting values would replace it");
    EXPECT_EQ(read(job("job.KVQ")), job_text);
    EXPECT_EQ(read(job("job.dat")), data);
    app->CloseDocument(doc);
  }
}

// Enter Data -> Save before Open (with nothing, or one record appended): the
// data file was not read, so it is not written; nothing is asked first.
TEST_F(UserFileWritesTest, EnterDataNeverSavesOverADataFileItDidNotRead) {
  for (const bool append : {false, true}) {
    SCOPED_TRACE(append);
    CKVQCmdDoc* doc = open_job(data);
    ASSERT_NE(doc, nullptr);
    prompts.clear();
    prompts.answer(platform::Answer::Yes);
    enter_data(doc, [&](sheets::CppEDEnterData& page) {
      if (append) page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_APPEND)->click();
      EXPECT_FALSE(page.OnSave());
    });
    expect_refused("File Not Written", job("job.dat"), "were not read here");
    EXPECT_EQ(read(job("job.dat")), data);
    app->CloseDocument(doc);
  }
}

// A Ctrl-Z in the middle of the data: the grid shows the records before it,
// and Save does not cut off the rest. A Ctrl-Z at the very end (DOS's end
// mark) is no such stop: Save writes the records.
TEST_F(UserFileWritesTest, EnterDataNeverCutsADataFileAtACtrlZ) {
  std::string records;
  for (int i = 0; i < 40; ++i) records += (i == 30 ? std::string("\x1a") : "") + "AB 01\n";
  for (const auto& [bytes, saved] : {std::pair<std::string, bool>{records, false},
                                     {data + "\x1a", true}}) {
    CKVQCmdDoc* doc = open_job(bytes);
    ASSERT_NE(doc, nullptr);
    prompts.clear();
    prompts.answer(platform::Answer::Yes);
    enter_data(doc, [&](sheets::CppEDEnterData& page) {
      page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
      EXPECT_EQ(page.Grid()->model()->rowCount(), saved ? 3 : 30);
      EXPECT_EQ(page.OnSave(), saved);
    });
    if (saved) {
      EXPECT_EQ(read(job("job.dat")), data);
    } else {
      expect_refused("File Not Written", job("job.dat"), "a Ctrl-Z (byte 0x1A) at byte 181");
      EXPECT_EQ(read(job("job.dat")), records);
    }
    app->CloseDocument(doc);
  }
}

// A write-protected file (mode 0444, the user's own): Ctrl+S and Enter Data
// -> Save refuse it, say so, and leave it as it was, mode and all.
TEST_F(UserFileWritesTest, AWriteProtectedFileIsNeverReplaced) {
  CKVQCmdDoc* doc = open_job(data);
  ASSERT_NE(doc, nullptr);
  for (const char* name : {"job.KVQ", "job.dat"}) ::chmod(QFile::encodeName(job(name)), 0444);
  edit(doc, "MY ");
  save();
  expect_refused("Write Access Error", job("job.KVQ"), "you do not have write access");
  EXPECT_TRUE(doc->IsModified());
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  enter_data(doc, [&](sheets::CppEDEnterData& page) {
    page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
    EXPECT_FALSE(page.OnSave());
  });
  expect_refused("Write Access Error", job("job.dat"), "you do not have write access");
  EXPECT_EQ(read(job("job.KVQ")), job_text);
  EXPECT_EQ(read(job("job.dat")), data);
  for (const char* name : {"job.KVQ", "job.dat"}) {
    EXPECT_EQ(stat_of(job(name)).st_mode & 07777, 0444u) << name;
    ::chmod(QFile::encodeName(job(name)), 0644);
  }
}

// The data file named RAW.DAT where only raw.dat exists: Build Syntax asks
// nothing and writes RAW.DAT; raw.dat stays as it was.
TEST_F(UserFileWritesTest, TheNameAskedAboutIsTheNameWritten) {
  write(job("raw.dat"), "other data\n");
  CKVQCmdDoc* doc = open_cmd("raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  doc->Model().cmdGlobal.strDFName = "RAW.DAT";
  prompts.answer(platform::Answer::Yes);
  doc->OnRunBuildSyntax();
  EXPECT_TRUE(boxes().empty()) << shown();
  EXPECT_EQ(read(job("raw.dat")), "other data\n");
  EXPECT_EQ(read(job("RAW.DAT")), "AB 01\nCD 10\n");
}

// The command file changed on the disk while it was open (another program
// wrote it in place, or a second window saved it under a new inode): Ctrl+S
// asks; No keeps the other's bytes and the document modified, Yes writes.
TEST_F(UserFileWritesTest, AFileChangedOnTheDiskIsAskedAbout) {
  const std::string theirs = std::string(kSmallJob) + "* THEIRS\n";
  for (const bool renamed : {false, true})
    for (const platform::Answer answer : {platform::Answer::No, platform::Answer::Yes}) {
      SCOPED_TRACE(std::to_string(renamed) + (answer == platform::Answer::Yes ? " yes" : " no"));
      CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
      ASSERT_NE(doc, nullptr);
      edit(doc, "MINE ");
      if (renamed) {
        write(job("theirs.tmp"), theirs);
        fs::rename(root / "job" / "theirs.tmp", root / "job" / "job.KVQ");
      } else {
        write(job("job.KVQ"), theirs);
      }
      prompts.clear();
      prompts.answer(answer);
      save();
      ASSERT_EQ(titles(), std::vector<std::string>{"File Changed"});
      EXPECT_NE(boxes().front().find(job("job.KVQ").toStdString()), std::string::npos);
      EXPECT_EQ(prompts.messages().front().buttons, platform::Buttons::YesNo);
      EXPECT_EQ(read(job("job.KVQ")),
                answer == platform::Answer::Yes ? "MINE " + std::string(kSmallJob) : theirs);
      EXPECT_EQ(doc->IsModified(), answer == platform::Answer::No);
      // Once written, the next save has nothing to ask.
      if (answer == platform::Answer::Yes) {
        edit(doc, "AGAIN ");
        prompts.clear();
        save();
        EXPECT_TRUE(boxes().empty()) << shown();
      }
      doc->SetModifiedFlag(false);
      app->CloseDocument(doc);
    }
}

// Build Syntax writes the raw data through the same writer: through a
// symbolic link to its target (the link stays), with the file's mode, never
// over a user's file of the name a fixed temporary would have.
TEST_F(UserFileWritesTest, BuildSyntaxWritesRawDataThroughTheOneWriter) {
  fs::create_directories(root / "job" / "store");
  write(job("store/real.dat"), "old data\n");
  ::chmod(QFile::encodeName(job("store/real.dat")), 0640);
  fs::create_symlink("store/real.dat", root / "job" / "raw.dat");
  write(job("raw.dat.kvqnew"), "a file of the user's\n");
  CKVQCmdDoc* doc = open_cmd("raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  doc->Model().cmdGlobal.strDFName = "raw.dat";
  prompts.answer(platform::Answer::Yes);
  doc->OnRunBuildSyntax();
  EXPECT_EQ(titles(), std::vector<std::string>{"File Already Exists"});
  EXPECT_TRUE(fs::is_symlink(root / "job" / "raw.dat"));
  EXPECT_EQ(read(job("store/real.dat")), "AB 01\nCD 10\n");
  EXPECT_EQ(stat_of(job("store/real.dat")).st_mode & 07777, 0640u);
  EXPECT_EQ(read(job("raw.dat.kvqnew")), "a file of the user's\n");
}

// Item Keys -> Save over a key file that holds more lines than the page
// read (its forms' keys): refused, the file as it was.
TEST_F(UserFileWritesTest, ItemKeysNeverCutAKeyFileShort) {
  write(job("job.key"), "KY 11\r\nKY 00\r\n");
  std::string text = kSmallJob;
  text.replace(text.find("NIDchar = 2;"), 12, "NIDchar = 2, KFName = 'job.key';");
  CKVQCmdDoc* doc = open_cmd("job.KVQ", text);
  ASSERT_NE(doc, nullptr);
  doc->ParseEditorText();
  prompts.answer(platform::Answer::Yes);
  with_sheet<sheets::CpsDataIK>(doc, id::ID_DATA_ITEMKEYS, [&](sheets::CpsDataIK& s) {
    sheets::CppIKItemKeys& page = s.Page(0);
    EXPECT_TRUE(type_cell(page.Grid(), 0, 1, QStringLiteral("10")));
    EXPECT_FALSE(page.OnSave());
    s.PressCancel();
    return int(QDialog::Rejected);
  });
  const auto seen = boxes();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(titles().front(), "File Not Written");
  EXPECT_NE(seen.front().find("was read only up to line 1"), std::string::npos) << seen.front();
  EXPECT_EQ(read(job("job.key")), "KY 11\r\nKY 00\r\n");
  doc->SetModifiedFlag(false);
}

// The data file open in a window of its own: that window saves it (the
// job naming it does not stop its own window), and Enter Data does not write
// over it.
TEST_F(UserFileWritesTest, AFileOpenInAWindowIsThatWindowsToWrite) {
  CKVQCmdDoc* doc = open_job(data);
  ASSERT_NE(doc, nullptr);
  CAutoSaveDocument* text = app->OpenDocumentFile(job("job.dat"));
  ASSERT_NE(text, nullptr);
  ASSERT_EQ(qobject_cast<CKVQCmdDoc*>(text), nullptr);
  type_at_end(text, "GH 00\n");
  EXPECT_TRUE(text->DoFileSave()) << shown();
  EXPECT_EQ(read(job("job.dat")), data + "GH 00\n");
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  enter_data(doc, [&](sheets::CppEDEnterData& page) {
    page.Ctl<QPushButton>(sheets::CppEDEnterData::IDC_OPEN)->click();
    EXPECT_FALSE(page.OnSave());
  });
  expect_refused("File Not Written", job("job.dat"), "is open in a window of its own");
  EXPECT_EQ(read(job("job.dat")), data + "GH 00\n");
}

// File -> New with the name of the open command file: refused before the
// overwrite question; the job stays as it was.
TEST_F(UserFileWritesTest, FileNewNeverEmptiesAnOpenCommandFile) {
  CKVQCmdDoc* doc = open_job(data);
  ASSERT_NE(doc, nullptr);
  prompts.chooseFile(job("job.KVQ"));
  prompts.answer(platform::Answer::Yes);
  prompts.cancelFile();
  app->MainFrame()->OnFileNew();
  expect_refused("File Not Written", job("job.KVQ"), "is an open command file");
  EXPECT_EQ(read(job("job.KVQ")), job_text);
}

// File -> Print to a file named as the command file: the pages are not
// written over the job.
TEST_F(UserFileWritesTest, PrintingToAFileNeverWritesOverTheJob) {
  CKVQCmdDoc* doc = open_job(data);
  ASSERT_NE(doc, nullptr);
  QPrinter& printer = zq::PageSetupPrinter();
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(job("job.KVQ"));
  sheets::SetModalHandler([](QDialog&) { return int(QDialog::Accepted); });
  app->MainFrame()->FindAction(id::ID_FILE_PRINT)->trigger();
  sheets::SetModalHandler({});
  printer.setOutputFileName(QString());
  expect_refused("File Not Written", job("job.KVQ"), "printed pages would replace it");
  EXPECT_EQ(read(job("job.KVQ")), job_text);
}

// A save keeps a hard link (both names show the new text) and the file's
// owner and group (the saver here may keep them).
TEST_F(UserFileWritesTest, ASaveKeepsHardLinksOwnerAndGroup) {
  CKVQCmdDoc* doc = open_cmd("job.KVQ", kSmallJob);
  ASSERT_NE(doc, nullptr);
  fs::create_hard_link(root / "job" / "job.KVQ", root / "job" / "linked.KVQ");
  const bool may_chown = ::geteuid() == 0;
  if (may_chown) ASSERT_EQ(::chown(QFile::encodeName(job("job.KVQ")), 4321, 4322), 0);
  edit(doc, "MINE ");
  save();
  EXPECT_TRUE(boxes().empty()) << shown();
  const std::string now = "MINE " + std::string(kSmallJob);
  EXPECT_EQ(read(job("job.KVQ")), now);
  EXPECT_EQ(read(job("linked.KVQ")), now);
  EXPECT_EQ(stat_of(job("job.KVQ")).st_nlink, 2u);
  if (may_chown) {
    EXPECT_EQ(stat_of(job("job.KVQ")).st_uid, 4321u);
    EXPECT_EQ(stat_of(job("job.KVQ")).st_gid, 4322u);
  }
  EXPECT_EQ(fs::hard_link_count(root / "job" / "job.KVQ"), 2u);
}

}  // namespace
}  // namespace kvq::ui
