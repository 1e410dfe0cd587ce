// A plain view with its control, shown offscreen inside a main window with
// the caret-position pane; beeps and dialogs go to a script.
#pragma once

#include "editor/dialogs.h"
#include "editor/find.h"
#include "editor/ids.h"
#include "editor/views.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class EditorTest : public testing::Test {
 protected:
  void SetUp() override {
    ZQGetEditState() = ZQEDITSTATE();
    ZQFindHistory().clear();
    ZQReplaceHistory().clear();
    window = std::make_unique<QMainWindow>();
    pane = new QLabel;
    pane->setProperty("zqPaneId", zq::ID_INDICATOR_POS);
    window->statusBar()->addPermanentWidget(pane);
    view = new CStdEdtEditView(window.get());
    window->setCentralWidget(view);
    ASSERT_TRUE(view->OnCreate());
    ctrl = view->GetEditCtrl();
    window->resize(700, 500);
    window->show();
    QApplication::processEvents();
  }

  void TearDown() override {
    // Every change of the document passed the pipeline.
    EXPECT_EQ(ctrl->UnannouncedChanges(), 0);
    CZQEditCtrl::DialogRunner() = [](QDialog& d) { return d.exec(); };
    window.reset();
  }

 public:
  // The control's text as a std::string.
  std::string Text() const { return ctrl->GetText(); }
  void Type(const QString& keys) { QTest::keyClicks(ctrl, keys); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(ctrl, key, mods);
  }
  void Caret(long pos) { ctrl->SetSel(pos, pos); }
  // The control has the focus (the caret pane shows only then).
  void GiveFocus() {
    window->activateWindow();
    ctrl->setFocus();
    QApplication::processEvents();
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(ctrl, &in);
  }
  int UndoSteps() const { return int(ctrl->GetCmdProc().GetCommands().size()); }
  // Runs the control's modal dialogs with a function instead of a user.
  void OnDialog(std::function<int(QDialog&)> f) { CZQEditCtrl::DialogRunner() = std::move(f); }

  kvq::platform::ScriptedPrompts prompts;
  std::unique_ptr<QMainWindow> window;
  QLabel* pane = nullptr;
  CStdEdtEditView* view = nullptr;
  CStdZQEditCtrlEx* ctrl = nullptr;
};
