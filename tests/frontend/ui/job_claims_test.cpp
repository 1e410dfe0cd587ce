// What the checked writer keeps off: every file of every job, the ones the
// phases write as well as the ones they read, whether the job is open in a
// window or only lies in the folder; the files open in a window of another
// of our programs; and a name the phases write is never a command file's.
// Nothing is written or emptied before the user saves. Each case goes the
// way a user goes: the real windows and sheets, the prompts answered as
// scripted.
#include <QProcess>
#include <QPushButton>

#include <chrono>
#include <thread>

#include "front_end_fixture.h"
#include "platform/file_claims.h"
#include "sheets/gen_labels.h"
#include "sheets/save_output_dialog.h"
#include "sheets/setup_general.h"
#include "sheets/starting_values.h"
#include "sheets/technical_dialogs.h"

namespace kvq::ui {
namespace {

class JobClaimsTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    write(job("job.dat"), data);
    for (const auto& [name, bytes] : results) write(job(name), bytes);
  }

  // The small job, its raw data in job.dat, saving its parameters and scores.
  CKVQCmdDoc* open_job() {
    std::string text = kSmallJob;
    text.replace(text.find(">GLOBAL NPArm = 1;"), 18,
                 ">GLOBAL NPArm = 1, DFName = 'job.dat', SAVe;\n"
                 ">SAVE PARm = 'job.PAR', SCOre = 'job.SCO';");
    job_text = text;
    CKVQCmdDoc* doc = open_cmd("job.KVQ", text);
    if (doc) doc->ParseEditorText();
    return doc;
  }

  std::string shown() const {
    std::string all;
    for (const std::string& b : boxes()) all += b + "\n";
    return all;
  }

  // The one box shown names the file and its role.
  void expect_refused(const std::string& title, const QString& file, const std::string& role) {
    ASSERT_EQ(titles(), std::vector<std::string>{title}) << shown();
    EXPECT_NE(boxes().front().find(file.toStdString()), std::string::npos) << shown();
    EXPECT_NE(boxes().front().find(role), std::string::npos) << shown();
  }

  void expect_results_kept() {
    EXPECT_EQ(read(job("job.dat")), data);
    for (const auto& [name, bytes] : results) EXPECT_EQ(read(job(name)), bytes) << name;
  }

  std::string job_text;
  const std::string data = "AB 01\nCD 10\nEF 11\n";
  const std::vector<std::pair<std::string, std::string>> results = {
      {"job.PAR", "ITEM PARAMETERS OF THE LAST RUN\n"},
      {"job.SCO", "SCORES OF THE LAST RUN\n"},
      {"job.PH1", "LISTING OF PHASE 1\n"},
      {"job.T99", "INTERFACE\n"},
      {"kqxicc_file", "PLOT RECORDS\n"}};
};

// Labels -> Save and Starting Values -> "Save As User Data..." onto the files
// the phases write for the job: refused, the box naming the file's role.
TEST_F(JobClaimsTest, SheetsNeverWriteOverTheJobsResults) {
  const struct {
    const char* name;
    const char* role;
  } cases[] = {{"job.PAR", "the item parameter file that the phases write for the job"},
               {"job.SCO", "the score file that the phases write for the job"},
               {"job.PH1", "the phase-1 listing that the phases write for the job"},
               {"job.T99", "the interface file that the phases write for the job"},
               {"kqxicc_file", "a plot file that the phases write for the job"}};
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    prompts.clear();
    prompts.answer(platform::Answer::Yes);  // to a question, if one came
    labels_save(doc, QString::fromLatin1(c.name));
    expect_refused("File Not Written", job(c.name), c.role);
    prompts.clear();
    save_as_user_data(doc, job(c.name));
    expect_refused("File Not Written", job(c.name), c.role);
  }
  expect_results_kept();
}

// A job of the folder that no window shows is claimed all the same, from its
// command file on the disk.
TEST_F(JobClaimsTest, AnotherJobOfTheFolderIsClaimedFromItsCommandFile) {
  std::string other = kSmallJob;
  other.replace(other.find(">GLOBAL NPArm = 1;"), 18,
                ">GLOBAL NPArm = 1, DFName = 'other.dat', SAVe;\n>SAVE SCOre = 'other.SCO';");
  write(job("other.KVQ"), other);
  write(job("other.dat"), data);
  write(job("other.SCO"), "OTHER SCORES\n");
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  for (const auto& [name, role] :
       {std::pair<const char*, const char*>{"other.dat", "the raw data file of the job "},
        {"other.SCO", "the score file that the phases write for the job "},
        {"other.PH2", "the phase-2 listing that the phases write for the job "}}) {
    SCOPED_TRACE(name);
    prompts.clear();
    prompts.answer(platform::Answer::Yes);
    labels_save(doc, QString::fromLatin1(name));
    expect_refused("File Not Written", job(name), std::string(role) + job("other.KVQ").toStdString());
  }
  EXPECT_EQ(read(job("other.KVQ")), other);
  EXPECT_EQ(read(job("other.dat")), data);
  EXPECT_EQ(read(job("other.SCO")), "OTHER SCORES\n");
  EXPECT_FALSE(fs::exists(job("other.PH2").toStdString()));
}

// Save As of a listing window onto each of the job's results: refused.
TEST_F(JobClaimsTest, SaveAsOfAListingNeverReplacesAResult) {
  ASSERT_NE(open_job(), nullptr);
  CAutoSaveDocument* listing = app->OpenDocumentFile(job("job.PH1"));
  ASSERT_NE(listing, nullptr);
  for (const char* target : {"job.PAR", "job.SCO", "job.dat", "job.T99"}) {
    SCOPED_TRACE(target);
    prompts.clear();
    prompts.chooseFile(job(target));
    EXPECT_FALSE(listing->OnFileSaveAs());
    ASSERT_EQ(titles(), std::vector<std::string>{"File Not Written"}) << shown();
    EXPECT_EQ(listing->GetPathName(), job("job.PH1"));
  }
  expect_results_kept();
}

// File -> New on an existing name: nothing is written or emptied before the
// user saves, and closing the untouched window leaves the file as it was. A
// job's result is refused before the question.
TEST_F(JobClaimsTest, FileNewEmptiesNothingBeforeTheSave) {
  ASSERT_NE(open_job(), nullptr);
  write(job("notes.KVQ"), "MY NOTES\n");
  prompts.chooseFile(job("notes.KVQ"));
  prompts.answer(platform::Answer::Yes);
  app->MainFrame()->OnFileNew();
  EXPECT_EQ(titles(), std::vector<std::string>{"File Exists - Overwrite?"});
  auto* fresh = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->GetPathName(), job("notes.KVQ"));
  EXPECT_TRUE(fresh->GetView()->GetWindowText().isEmpty());
  EXPECT_EQ(read(job("notes.KVQ")), "MY NOTES\n");
  ASSERT_TRUE(app->CloseDocument(fresh));
  EXPECT_EQ(read(job("notes.KVQ")), "MY NOTES\n");
  // Asked again, typed into and saved: now it is replaced.
  prompts.clear();
  prompts.chooseFile(job("notes.KVQ"));
  prompts.answer(platform::Answer::Yes);
  app->MainFrame()->OnFileNew();
  fresh = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
  ASSERT_NE(fresh, nullptr);
  type_at_end(fresh, "TITLE\n");
  EXPECT_EQ(read(job("notes.KVQ")), "MY NOTES\n");
  ASSERT_TRUE(fresh->DoFileSave());
  EXPECT_EQ(read(job("notes.KVQ")), "TITLE\n");
  // The job's item parameters: refused, nothing asked, nothing opened.
  prompts.clear();
  prompts.chooseFile(job("job.PAR"));
  prompts.cancelFile();
  const std::size_t windows = app->Documents().size();
  app->MainFrame()->OnFileNew();
  expect_refused("File Not Written", job("job.PAR"), "the item parameter file that the phases write");
  EXPECT_EQ(app->Documents().size(), windows);
  expect_results_kept();
}

// A file changed by another program between File New and the first save is
// asked about; one that appeared meanwhile is not replaced.
TEST_F(JobClaimsTest, FileNewsFirstSaveKeepsToTheFileAsItWas) {
  write(job("mine.KVQ"), "OLD\n");
  for (const char* name : {"mine.KVQ", "late.KVQ"}) {
    SCOPED_TRACE(name);
    const bool existed = fs::exists(job(name).toStdString());
    prompts.clear();
    prompts.chooseFile(job(name));
    if (existed) prompts.answer(platform::Answer::Yes);
    app->MainFrame()->OnFileNew();
    auto* fresh = qobject_cast<CKVQCmdDoc*>(app->MainFrame()->ActiveDocument());
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->GetPathName(), job(name));
    write(job(name), "WRITTEN ELSEWHERE\n");
    type_at_end(fresh, kSmallJob);
    prompts.clear();
    prompts.answer(platform::Answer::No);
    EXPECT_FALSE(fresh->DoFileSave());
    EXPECT_EQ(titles(), std::vector<std::string>{existed ? "File Changed" : "File Not Written"})
        << shown();
    EXPECT_EQ(read(job(name)), "WRITTEN ELSEWHERE\n");
    fresh->SetModifiedFlag(false);
    ASSERT_TRUE(app->CloseDocument(fresh));
  }
}

// A name the phases write for a command file of that name is refused by
// File New and by Save As, in any case of its extension; nothing is made.
TEST_F(JobClaimsTest, ANameThePhasesWriteIsNeverACommandFile) {
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  for (const char* name : {"mine.PH1", "mine.ph2", "mine.PH3", "mine.T99", "mine.LCK", "kqxscore_file"}) {
    SCOPED_TRACE(name);
    prompts.clear();
    prompts.chooseFile(job(name));
    prompts.cancelFile();
    app->MainFrame()->OnFileNew();
    ASSERT_EQ(titles(), std::vector<std::string>{"Not a Command File Name"}) << shown();
    EXPECT_NE(boxes().front().find("Choose a name with the extension .KVQ"), std::string::npos);
    prompts.clear();
    prompts.chooseFile(job(name));
    EXPECT_FALSE(doc->OnFileSaveAs());
    ASSERT_EQ(titles(), std::vector<std::string>{"Not a Command File Name"}) << shown();
    EXPECT_FALSE(fs::exists(job(name).toStdString()));
  }
  EXPECT_EQ(doc->GetPathName(), job("job.KVQ"));
  prompts.clear();
  prompts.chooseFile(job("mine.PH1"));
  EXPECT_FALSE(doc->OnFileSaveAs());
  EXPECT_NE(boxes().front().find("the phase-1 listing"), std::string::npos) << shown();
}

// A command file saved under another extension is not run: the phases would
// read "<name>.KVQ" and write "<name>.PH1" (here over the file beside it).
TEST_F(JobClaimsTest, OnlyACommandFileNamedKvqIsRun) {
  fake_phases();
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  prompts.chooseFile(job("mine.txt"));
  ASSERT_TRUE(doc->OnFileSaveAs());
  write(job("mine.KVQ"), "ANOTHER JOB\n");
  prompts.clear();
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Error"}) << shown();
  EXPECT_NE(boxes().front().find("they do not run \"mine.txt\""), std::string::npos) << shown();
  prompts.clear();
  doc->OnRunClassicalStatistics();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Error"}) << shown();
  EXPECT_FALSE(fs::exists(job("mine.PH1").toStdString()));
  EXPECT_FALSE(fs::exists((root / "job" / "args1")));
}

// >SAVE with the job's own raw data file, its command file or a listing as
// the item parameter file, two entries under one name, or a name the
// programs keep for themselves (another job's listing, the folder's lock,
// ./run's files, a link to one): refused on OK,
// the model as it was. The item parameter file read may be the one written.
TEST_F(JobClaimsTest, SaveOutputNeverNamesAFileOfTheJobForAnother) {
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  doc->Model().cmdGlobal.strIFName = "start.PAR";
  fs::create_symlink("job.LCK", job("mine.SCO").toStdString());
  const struct {
    int entry;
    const char* name;
    const char* clash;
  } cases[] = {{model::CCmdSave::PARM, "job.dat", "it is the raw data file of the job"},
               {model::CCmdSave::PARM, "JOB.DAT", "it is the raw data file of the job"},
               {model::CCmdSave::SCORE, "job.KVQ", "it is the command file of the job"},
               {model::CCmdSave::COVARIANCE, "job.PH2", "it is the phase-2 listing"},
               {model::CCmdSave::ISTAT, "job.PAR", "it is the item parameter file that this command saves too"},
               {model::CCmdSave::SCORE, "kqxrun.lock", "it is the lock file of the folder's runs, a name the Kavro-QX programs keep"},
               {model::CCmdSave::POST, "other.PH3", "it is the listing of a phase, a name"},
               {model::CCmdSave::SCORE, "job.console3", "it is the console of a phase run by ./run"},
               {model::CCmdSave::PDIST, "job.PH2.kvq-keep", "it is the copy of a listing or plot file kept over a run"},
               {model::CCmdSave::SCORE, "mine.SCO", "it is a link to "},  // to job.LCK, not there yet
               {model::CCmdSave::PARM, "start.PAR", nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const model::CCmdSave before = doc->Model().cmdSave;
    prompts.clear();
    bool stored = false;
    sheets::SetModalHandler([&](QDialog& dialog) {
      auto* d = dynamic_cast<sheets::CdlgSaveOutput*>(&dialog);
      if (!d) return int(QDialog::Rejected);
      if (!d->Check(c.entry)->isChecked()) d->Check(c.entry)->click();
      d->Edit(c.entry)->setText(QString::fromLatin1(c.name));
      stored = d->PressOK();
      return stored ? int(QDialog::Accepted) : int(QDialog::Rejected);
    });
    doc->UpdateCommandUI();
    doc->Action(sheets::ID_TECHNICAL_SAVE)->trigger();
    sheets::SetModalHandler({});
    if (!c.clash) {
      EXPECT_TRUE(stored) << shown();
      EXPECT_TRUE(prompts.messages().empty()) << shown();
      continue;
    }
    EXPECT_FALSE(stored);
    ASSERT_EQ(titles(), std::vector<std::string>{"Save Output To File"}) << shown();
    EXPECT_NE(boxes().front().find(c.clash), std::string::npos) << shown();
    EXPECT_NE(boxes().front().find(c.name), std::string::npos) << shown();
    EXPECT_EQ(doc->Model().cmdSave.arrName, before.arrName);
    EXPECT_EQ(doc->Model().cmdSave.arrSaved, before.arrSaved);
  }
}

// A file open in a window of the editor's host (another program) is not
// written by KVQWin's sheets; once the host has ended, it is.
TEST_F(JobClaimsTest, AFileOpenInAnotherProgramIsNotWritten) {
  write(job("labels.txt"), "MY LABELS\n");
  QProcess host;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("QT_QPA_PLATFORM", "offscreen");
  host.setProcessEnvironment(env);
  host.start(QStringLiteral(KVQ_BIN_DIR "/QTMEdtHost"), {job("labels.txt")});
  ASSERT_TRUE(host.waitForStarted());
  // The host lists its window's file once its window is up.
  bool listed = false;
  for (int i = 0; i < 200 && !listed; ++i) {
    for (const common::FileClaim& c : platform::OtherProgramsOpenFiles())
      listed = listed || c.path == job("labels.txt").toStdString();
    if (!listed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(listed);
  CKVQCmdDoc* doc = open_job();
  ASSERT_NE(doc, nullptr);
  prompts.clear();
  prompts.answer(platform::Answer::Yes);
  labels_save(doc, QStringLiteral("labels.txt"));
  expect_refused("File Not Written", job("labels.txt"), "open in a window of the script editor");
  EXPECT_EQ(read(job("labels.txt")), "MY LABELS\n");
  host.kill();
  host.waitForFinished();
  // A killed program's list is passed over.
  EXPECT_TRUE(platform::OtherProgramsOpenFiles().empty());
}

}  // namespace
}  // namespace kvq::ui
