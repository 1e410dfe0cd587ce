// A front end in a fresh folder: the application with its own settings file,
// scripted prompts, and fake phase programs in a program folder of its own.
#pragma once

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QTest>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "grid/data_grid.h"
#include "platform/prompts.h"
#include "sheets/data_sheets.h"
#include "sheets/gen_labels.h"
#include "sheets/modal.h"
#include "sheets/setup_general.h"
#include "sheets/starting_values.h"
#include "ui/application.h"
#include "ui/command_ids.h"
#include "ui/doc_services.h"
#include "ui/documents.h"
#include "ui/main_frame.h"
#include "ui/views.h"

namespace kvq::ui {

namespace fs = std::filesystem;

class FrontEndTest : public testing::Test {
 protected:
  void SetUp() override {
    const auto* info = testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() / ("kvq_ui_" + std::string(info->test_suite_name()) + "_" +
                                        info->name() + "_" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "job");
    // The lists of the programs' open windows of this test alone.
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
    app = std::make_unique<CKVQWinApp>();
    app->SetProgramDirectory(QString::fromStdString((root / "bin").string()));
    ASSERT_TRUE(app->InitInstance({}, ini()));
  }

  void TearDown() override {
    sheets::SetModalHandler({});
    // Whatever is still open closes without questions.
    for (CAutoSaveDocument* doc : app->Documents()) doc->SetModifiedFlag(false);
    app.reset();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    fs::remove_all(root);
  }

  QString ini() const { return QString::fromStdString((root / "KVQWin.ini").string()); }
  QString job(const std::string& name) const {
    return QString::fromStdString((root / "job" / name).string());
  }

  static void write(const QString& path, const std::string& bytes) {
    std::ofstream(path.toStdString(), std::ios::binary | std::ios::trunc) << bytes;
  }
  static std::string read(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
  }

  // A fake program beside the front end: a shell script.
  void fake_program(const char* name, const std::string& body) {
    const fs::path p = root / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\n" << body;
    fs::permissions(p, fs::perms::owner_all);
  }

  // A fake phase program k that prints a little and writes its listing,
  // complete or not, as the file "mode<k>" of the job folder says
  // ("complete", "incomplete", "fail": it stops on a data file it cannot
  // find; "hang": it starts a child and waits for it, the child's process id
  // in "child<k>"; "say": it prints the file "say<k>" and stops with status
  // 1 without touching its listing; "slow": it completes after a second).
  // Its own process id goes to "pid<k>".
  // Phase 1 empties the later phases' listings first and leaves the
  // interface file, as the real one does.
  void fake_phases() {
    for (int k = 1; k <= 3; ++k) {
      const std::string n = std::to_string(k);
      fake_program(("KVQ" + n).c_str(),
                   "mode=$(cat mode" + n + " 2>/dev/null || echo complete)\n"
                   "echo \"$@\" > args" + n + "\n"
                   "echo $$ > pid" + n + "\n" +
                   (k == 1 ? ": > \"$1.PH2\"; : > \"$1.PH3\"; echo interface > \"$1.T99\"\n" : "") +
                   "if [ \"$mode\" = say ]; then cat say" + n + "; exit 1; fi\n"
                   "echo ' PHASE " + n + " BEGINS'\n"
                   "echo 'LISTING OF PHASE " + n + "' > \"$1.PH" + n + "\"\n"
                   "if [ \"$mode\" = hang ]; then\n"
                   "  echo '    CYCLE    1'\n"
                   "  sleep 300 & echo $! > child" + n + "\n"
                   "  wait; exit 0\n"
                   "fi\n"
                   "if [ \"$mode\" = fail ]; then\n"
                   "  printf ' Sorry, cannot find  nofile.dat      \\n Supply requested file or "
                   "correct the file name.\\n' | tee -a \"$1.PH" + n + "\"\n"
                   "fi\n"
                   "if [ \"$mode\" = slow ]; then sleep 1; mode=complete; fi\n"
                   "if [ \"$mode\" = complete ]; then\n"
                   "  printf '%10d BYTES OF NUMERICAL WORKSPACE USED OF%10d AVAILABLE IN PHASE-" +
                       n + "\\n\\n%10d BYTES OF CHARACTER WORKSPACE USED OF%10d AVAILABLE IN "
                           "PHASE-" + n + "\\n' 1 2 3 4 >> \"$1.PH" + n + "\"\n"
                   "fi\n"
                   "[ \"$mode\" = fail ] && exit 1\n"
                   "exit 0\n");
    }
  }

  // Opens a command file with the text given.
  CKVQCmdDoc* open_cmd(const std::string& name, const std::string& text) {
    write(job(name), text);
    return qobject_cast<CKVQCmdDoc*>(app->OpenDocumentFile(job(name)));
  }

  // Types text at the end of a document, through the editor's change path as
  // a key or a paste would.
  static void type_at_end(CAutoSaveDocument* doc, const std::string& text) {
    CStdZQEditCtrlEx* c = doc->GetView()->GetEditCtrl();
    c->SetSel(c->GetTextLength(), c->GetTextLength());
    EXPECT_TRUE(c->ReplaceSel(text));
  }

  template <class Sheet>
  void with_sheet(CKVQCmdDoc* doc, int command, const std::function<int(Sheet&)>& step) {
    bool shown = false;
    sheets::SetModalHandler([&](QDialog& dialog) {
      auto* sheet = dynamic_cast<Sheet*>(&dialog);
      shown = sheet != nullptr;
      return sheet ? step(*sheet) : int(QDialog::Rejected);
    });
    doc->UpdateCommandUI();
    doc->Action(command)->trigger();
    sheets::SetModalHandler({});
    EXPECT_TRUE(shown) << command;
  }

  // Item labels saved from Setup > General under `name`.
  void labels_save(CKVQCmdDoc* doc, const QString& name) {
    with_sheet<sheets::CpsSetupGeneral>(doc, id::ID_SETUP_GENERAL, [&](sheets::CpsSetupGeneral& s) {
      EXPECT_TRUE(s.SetActivePage(3));
      s.labels->file->setText(name);
      s.labels->OnSave();
      s.PressCancel();
      return int(QDialog::Rejected);
    });
  }

  // Starting values saved as a user file at `path`, which the file dialog
  // gives; the save is expected to be refused.
  void save_as_user_data(CKVQCmdDoc* doc, const QString& path) {
    prompts.chooseFile(path);
    with_sheet<sheets::CpsTechnicalSV>(doc, id::ID_TECHNICAL_STARTINGVALUES,
                                       [&](sheets::CpsTechnicalSV& s) {
                                         EXPECT_TRUE(s.SetActivePage(1));
                                         EXPECT_FALSE(s.items.OnSaveAsUserData());
                                         s.PressCancel();
                                         return int(QDialog::Rejected);
                                       });
  }

  static bool type_cell(grid::CDataGrid* grid, int row, int column, const QString& text) {
    sheets::CDataPage::MakeCurrent(grid, row, column);
    if (!grid->CurCell().BeginEdit()) return false;
    grid->CurCell().EditBox()->selectAll();
    grid->CurCell().EditBox()->del();
    QTest::keyClicks(grid->CurCell().EditBox(), text);
    grid->CurCell().EndEdit();
    return true;
  }

  // The message boxes shown so far: "title|text" each.
  std::vector<std::string> boxes() const {
    std::vector<std::string> out;
    for (const auto& call : prompts.messages())
      out.push_back(call.title.toStdString() + "|" + call.text.toStdString());
    return out;
  }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& call : prompts.messages()) out.push_back(call.title.toStdString());
    return out;
  }

  fs::path root;
  platform::ScriptedPrompts prompts;
  std::unique_ptr<CKVQWinApp> app;
};

// A command text that phase programs and the model both read.
inline const char* kSmallJob =
    "SMALL JOB\n"
    "TWO ITEMS\n"
    ">GLOBAL NPArm = 1;\n"
    ">LENGTH NITems = (2);\n"
    ">INPUT NTOtal = 2, NIDchar = 2;\n"
    ">ITEMS INAmes = (I1, I2);\n"
    ">TEST1 TNAme = 'T', INUmber = (1, 2);\n"
    "(2A1,1X,2A1)\n";

// The front end with the small job open as job.KVQ and the phases faked.
class SmallJobTest : public FrontEndTest {
 protected:
  void SetUp() override {
    FrontEndTest::SetUp();
    fake_phases();
    doc = open_cmd("job.KVQ", kSmallJob);
    ASSERT_NE(doc, nullptr);
  }

  CKVQCmdDoc* doc = nullptr;
};

}  // namespace kvq::ui
