// One name, one file: the run reads the command file the window shows, a
// name that is not UTF-8 is opened, run and saved under its own bytes, a
// file a run holds is saved only after a question, dropped files open or
// fill a name field, and a save the user declined is no error of the run.
#include <QDropEvent>
#include <QMimeData>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include "front_end_fixture.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "sheets/doc_commands.h"
#include "sheets/option_dialogs.h"
#include "sheets/page_fields.h"

namespace kvq::ui {
namespace {

class OneNameTest : public SmallJobTest {
 protected:
  bool enabled(int command) {
    doc->UpdateCommandUI();
    return doc->Action(command)->isEnabled();
  }
  void mode(int phase, const std::string& m) { write(job("mode" + std::to_string(phase)), m); }
  std::string bytes(const fs::path& p) const {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // A drop of local files on a widget, as a file manager makes it.
  static bool drop_files(QWidget* target, const std::vector<fs::path>& files) {
    QMimeData data;
    QList<QUrl> urls;
    for (const fs::path& f : files)
      urls << QUrl(QStringLiteral("file://") +
                   QString::fromLatin1(QByteArray(f.c_str()).toPercentEncoding("/")));
    data.setUrls(urls);
    data.setText(urls.front().toString());
    const QPoint at(5, 5);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &drop);
    return drop.isAccepted();
  }
};

// Case 3: a window on "mine.kvq" beside an older "mine.KVQ" (which the
// phases read by its exact name) is refused and says why; alone, it runs.
TEST_F(OneNameTest, TheRunReadsTheFileTheWindowShowsOrIsRefused) {
  write(job("mine.KVQ"), std::string(kSmallJob) + "OLDER\n");
  prompts.chooseFile(job("mine.kvq"));
  ASSERT_TRUE(doc->OnFileSaveAs());
  ASSERT_EQ(doc->GetPathName(), job("mine.kvq"));
  prompts.clear();
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Error"});
  const QString text = prompts.messages()[0].text;
  EXPECT_TRUE(text.contains(job("mine.KVQ"))) << text.toStdString();
  EXPECT_TRUE(text.contains(QStringLiteral("Save As"))) << text.toStdString();
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  EXPECT_EQ(read(job("mine.KVQ")), std::string(kSmallJob) + "OLDER\n");
  doc->OnRunClassicalStatistics();
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  // Two files that differ only in case from "mine.KVQ": the phases read
  // neither, and the run says so.
  fs::rename(root / "job" / "mine.KVQ", root / "job" / "mine.Kvq");
  prompts.clear();
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Error"});
  EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("more than one")));
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  // No file of the name in any case (another program removed it): the
  // run says so, and starts nothing.
  fs::remove(root / "job" / "mine.Kvq");
  fs::rename(root / "job" / "mine.kvq", root / "elsewhere.txt");
  prompts.clear();
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Error"});
  EXPECT_TRUE(prompts.messages()[0].text.contains(QStringLiteral("is not there")))
      << prompts.messages()[0].text.toStdString();
  EXPECT_FALSE(prompts.messages()[0].text.contains(QStringLiteral("more than one")));
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  fs::rename(root / "elsewhere.txt", root / "job" / "mine.kvq");
  // The window's file alone: the phases read it, and the run goes.
  prompts.clear();
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  EXPECT_EQ(read(job("args1")).substr(0, 5), "mine ");
}

// Case 4: a command file whose name is not UTF-8 opens, runs under its own
// bytes, and its data file named in Latin-1 bytes is found and written
// under those bytes only.
TEST_F(OneNameTest, ANameThatIsNotUtf8IsOpenedRunAndSavedUnderItsBytes) {
  const fs::path file = root / "job" / "r\xe9sultats.KVQ";
  std::ofstream(file, std::ios::binary) << kSmallJob;
  auto* other =
      qobject_cast<CKVQCmdDoc*>(app->OpenDocumentFile(platform::PathText(file.string())));
  ASSERT_NE(other, nullptr);
  EXPECT_TRUE(other->GetTitle().contains(QString::fromUtf8("r\xc3\xa9sultats.KVQ")))
      << other->GetTitle().toStdString();
  // The File menu's recent files name it as a person reads it, and open it
  // by its bytes.
  QMenu* recent = nullptr;
  for (QAction* a : app->MainFrame()->menuBar()->actions())
    if (a->menu() && a->text() == QStringLiteral("&File")) {
      emit a->menu()->aboutToShow();
      for (QAction* item : a->menu()->actions())
        if (item->menu() && item->text() == QStringLiteral("Recent File")) recent = item->menu();
    }
  ASSERT_NE(recent, nullptr);
  ASSERT_FALSE(recent->actions().isEmpty());
  EXPECT_EQ(recent->actions().front()->text(),
            QStringLiteral("&1 ") + platform::ShownPath(platform::PathText(file.string())));
  recent->actions().front()->trigger();
  EXPECT_EQ(app->MainFrame()->ActiveChild()->GetDocument(), other);
  // Its interface file, not there yet, is named as a person reads it.
  other->UpdateCommandUI();
  EXPECT_TRUE(other->Action(id::ID_RUN_CALIBRATION)->statusTip().contains(
      QStringLiteral("interface file r\u00e9sultats.T99 ")))
      << other->Action(id::ID_RUN_CALIBRATION)->statusTip().toStdString();
  type_at_end(other, "AB 01\n");
  prompts.clear();
  other->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"Run Successful"});
  EXPECT_EQ(bytes(file), std::string(kSmallJob) + "AB 01\n");
  EXPECT_EQ(bytes(root / "job" / "args1").substr(0, 10), "r\xe9sultats ");
  EXPECT_TRUE(fs::exists(root / "job" / "r\xe9sultats.PH3"));
  // Its listings are found under those bytes: the later phases and the
  // listings' commands are enabled.
  other->UpdateCommandUI();
  EXPECT_TRUE(other->Action(id::ID_RUN_CALIBRATION)->isEnabled());
  EXPECT_TRUE(other->Action(id::ID_OUTPUT_PHASE3)->isEnabled());
  // The sheets' names: a name of the command text is found under its bytes
  // and written under them.
  sheets::CommandFile cf{nullptr, other->GetPathName()};
  std::ofstream(root / "job" / "donn\xe9" "es.dat", std::ios::binary) << "AB 01\n";
  const QString name = sheets::Q("donn\xe9" "es.dat");
  EXPECT_EQ(platform::PathString(cf.Resolve(name)), (root / "job" / "donn\xe9" "es.dat").string());
  EXPECT_EQ(platform::PathString(cf.WritePath(name)), (root / "job" / "donn\xe9" "es.dat").string());
  EXPECT_TRUE(platform::PathIsFile(cf.Resolve(name)));
  EXPECT_EQ(sheets::S(name), "donn\xe9" "es.dat");
}

// Case 5: the run stopped in a phase that wrote nothing gets the earlier
// run's listing of that phase back.
TEST_F(OneNameTest, AStoppedRunPutsBackTheListingItsPhaseLeftEmpty) {
  doc->OnRunAll();
  const std::string ph3 = read(doc->ListingPath(3));
  ASSERT_FALSE(ph3.empty());
  prompts.clear();
  mode(3, "say");
  write(job("say3"), " ***** THE COMMAND FILE job.KVQ HAS CHANGED SINCE PHASE 1 READ IT *****\n");
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Incomplete"});
  // The box says so, and offers no listing of this run.
  EXPECT_TRUE(prompts.messages()[0].text.endsWith(
      QStringLiteral("It did not write its listing: \"job.PH3\" is from an earlier run.")))
      << prompts.messages()[0].text.toStdString();
  EXPECT_EQ(read(doc->ListingPath(3)), ph3);
  EXPECT_FALSE(fs::exists(platform::PathString(doc->ListingPath(3)) + ".kvq-keep"));
}

// Case 5: Build Syntax writes the data file that a run of the job reads now
// (run from a shell) only after a question naming the run; its default, No,
// writes nothing and keeps the text.
TEST_F(OneNameTest, BuildSyntaxAsksBeforeItWritesADataFileARunReads) {
  CKVQCmdDoc* raw = open_cmd("raw.KVQ", std::string(kSmallJob) + "AB 01\nCD 10\n");
  ASSERT_NE(raw, nullptr);
  raw->ParseEditorText();
  ASSERT_EQ(raw->Model().listRawData.size(), 2u);
  raw->Model().cmdGlobal.strDFName = "raw.dat";
  write(job("raw.dat"), "old data\n");
  // The run reads the command file on the disk, which names the data file.
  write(job("raw.KVQ"), "SMALL JOB\nTWO ITEMS\n>GLOBAL DFName = 'raw.dat', NPArm = 1;\n"
                        ">LENGTH NITems = (2);\n>INPUT NTOtal = 2, NIDchar = 2;\n"
                        ">ITEMS INAmes = (I1, I2);\n>TEST1 TNAme = 'T', INUmber = (1, 2);\n"
                        "(2A1,1X,2A1)\n");
  const std::string before = raw->GetView()->GetWindowText().toStdString();
  {
    platform::JobRunLock run(platform::PathString(job("raw.KVQ")));
    ASSERT_TRUE(run.Held());
    prompts.clear();  // no answer: the box's default
    raw->OnRunBuildSyntax();
    ASSERT_EQ(titles(), std::vector<std::string>{"Job Running"});
    EXPECT_TRUE(prompts.messages()[0].text.contains(job("raw.KVQ")))
        << prompts.messages()[0].text.toStdString();
    EXPECT_EQ(read(job("raw.dat")), "old data\n");
    EXPECT_EQ(raw->GetView()->GetWindowText().toStdString(), before);
    // Yes (then Yes to replace the file) writes it.
    prompts.clear();
    prompts.answer(platform::Answer::Yes);
    prompts.answer(platform::Answer::Yes);
    raw->OnRunBuildSyntax();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Job Running", "File Already Exists"}));
    EXPECT_EQ(read(job("raw.dat")), "AB 01\nCD 10\n");
  }
}

// Case 9: File Changed -> No stops the run without a false "Error while
// saving"; the status bar says the run did not go.
TEST_F(OneNameTest, ASaveTheUserDeclinedIsNoErrorOfTheRun) {
  type_at_end(doc, "AB 01\n");
  write(doc->CommandFilePath(), std::string(kSmallJob) + "THEIRS\n");
  prompts.answer(platform::Answer::No);
  doc->OnRunAll();
  EXPECT_EQ(titles(), std::vector<std::string>{"File Changed"});
  EXPECT_EQ(read(doc->CommandFilePath()), std::string(kSmallJob) + "THEIRS\n");
  EXPECT_FALSE(fs::exists(root / "job" / "args1"));
  EXPECT_TRUE(app->MainFrame()->GetStatusText(0, true).contains(QStringLiteral("not saved")));
}

// Case 9: a run that completes in the second of the save (a file system of
// whole seconds) leaves Calibration, Scoring and Plot enabled.
TEST_F(OneNameTest, ARunInTheSecondOfTheSaveKeepsTheLaterCommands) {
  fake_program("KVQWPlot", "exit 0\n");
  // Every listing gets the command file's time, as a file system of whole
  // seconds gives it to the files written in the second of the save.
  for (const char* k : {"1", "2", "3"}) {
    const fs::path program = root / "bin" / (std::string("KVQ") + k);
    fs::rename(program, program.string() + ".real");
    fake_program((std::string("KVQ") + k).c_str(),
                 "\"" + program.string() + ".real\" \"$@\"; s=$?\n"
                 "for f in \"$1.PH1\" \"$1.PH2\" \"$1.PH3\"; do\n"
                 "  [ -e \"$f\" ] && touch -r \"$1.KVQ\" \"$f\"\ndone\nexit $s\n");
  }
  type_at_end(doc, "AB 01\n");
  doc->OnRunAll();
  ASSERT_EQ(titles(), std::vector<std::string>{"Run Successful"}) << boxes()[0];
  const auto t = fs::last_write_time(platform::PathString(doc->CommandFilePath()));
  ASSERT_EQ(fs::last_write_time(platform::PathString(doc->ListingPath(3))), t);
  // The window's own run wrote these listings: they still count.
  EXPECT_TRUE(enabled(id::ID_RUN_CALIBRATION));
  EXPECT_TRUE(enabled(id::ID_RUN_PLOT));
  // A listing rewritten since (another run, a hand) at the same second does not.
  write(doc->ListingPath(3), read(doc->ListingPath(3)) + " ");
  fs::last_write_time(platform::PathString(doc->ListingPath(3)), t + std::chrono::nanoseconds(1));
  fs::last_write_time(platform::PathString(doc->CommandFilePath()),
                      t + std::chrono::nanoseconds(1));
  EXPECT_FALSE(enabled(id::ID_RUN_PLOT));
}

// Case 9: a file dropped on a document's text is opened, never typed into
// it as a URL; on a name field it becomes the name, in its own bytes.
TEST_F(OneNameTest, DroppedFilesOpenOrFillANameField) {
  const fs::path data = root / "job" / "donn\xe9" "es.dat";
  std::ofstream(data, std::ios::binary) << "AB 01\n";
  CStdZQEditCtrlEx* ctrl = doc->GetView()->GetEditCtrl();
  const std::string before = ctrl->GetText();
  app->MainFrame()->show();
  drop_files(ctrl->viewport(), {data});
  EXPECT_EQ(ctrl->GetText(), before);
  CAutoSaveDocument* opened = CDocList().FindByPath(platform::PathText(data.string()));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->GetView()->GetEditCtrl()->GetText(), "AB 01\n");

  QLineEdit field;
  platform::TakeDroppedFile(&field);
  field.setText(QStringLiteral("old.dat"));
  QApplication::instance()->installEventFilter(&platform::FileDropsOnFields());
  EXPECT_TRUE(drop_files(&field, {data}));
  EXPECT_EQ(sheets::S(field.text()), data.string());
}

// A file dropped on a field that holds no file name (a number) is refused
// and types nothing; the same dialog's file name field takes it.
TEST_F(OneNameTest, DroppedFilesFillOnlyFileNameFields) {
  const fs::path data = root / "job" / "scores.dat";
  std::ofstream(data, std::ios::binary) << "AB 01\n";
  QApplication::instance()->installEventFilter(&platform::FileDropsOnFields());
  sheets::CdlgDataOptions dialog(sheets::CommandFile{});
  struct Case {
    int id;
    bool takes_name;
  };
  for (const Case& c : {Case{sheets::CdlgDataOptions::IDC_SEED, false},
                        Case{sheets::CdlgDataOptions::IDC_ACCEL, false},
                        Case{sheets::CdlgDataOptions::IDC_MASTER_NAME, true}}) {
    SCOPED_TRACE(c.id);
    auto* edit = dialog.findChild<QLineEdit*>(QString::number(c.id));
    ASSERT_NE(edit, nullptr);
    edit->setEnabled(true);
    edit->setText(QStringLiteral("12"));
    EXPECT_EQ(drop_files(edit, {data}), c.takes_name);
    EXPECT_EQ(sheets::S(edit->text()), c.takes_name ? data.string() : "12");
  }
}

}  // namespace
}  // namespace kvq::ui
