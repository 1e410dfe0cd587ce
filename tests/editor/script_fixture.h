// A script view (VBScript or JScript) with its control, shown offscreen in a
// main window; beeps and dialogs go to a script.
#pragma once

#include "editor/formatter.h"
#include "editor/popups.h"
#include "editor/script_views.h"
#include "platform/prompts.h"

#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Category indices of the colour table.
enum Category { kDefault = 0, kKeywords, kComments, kStrings, kNumbers, kOperators, kConstants, kFunctions };

template <class View>
class ScriptTest : public testing::Test {
 protected:
  void SetUp() override {
    window = std::make_unique<QMainWindow>();
    view = new View(window.get());
    window->setCentralWidget(view);
    ASSERT_TRUE(view->OnCreate());
    ctrl = static_cast<CZQEditCtrlEx*>(view->GetEditCtrl());
    window->resize(700, 500);
    window->show();
    QApplication::processEvents();
  }

  void TearDown() override {
    EXPECT_EQ(ctrl->UnannouncedChanges(), 0);
    window.reset();
  }

 public:
  std::string Text() const { return ctrl->GetText(); }
  void Type(const QString& keys) { QTest::keyClicks(ctrl, keys); }
  void Key(Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::keyClick(ctrl, key, mods);
  }
  void Caret(long pos) { ctrl->SetSel(pos, pos); }
  // The categories of a range, one digit (or letter from 10) per character.
  std::string Categories(long from, long to) {
    std::string out;
    for (long i = from; i < to; ++i) out.push_back("0123456789A"[ctrl->GetCategoryAt(i)]);
    return out;
  }
  std::string Categories() { return Categories(0, ctrl->GetTextLength()); }
  // The format a character is drawn with.
  QTextCharFormat FormatAt(long pos) {
    ctrl->GetCategoryAt(pos);
    const QTextBlock b = ctrl->document()->findBlock(int(pos));
    for (const auto& r : b.layout()->formats()) {
      if (pos - b.position() >= r.start && pos - b.position() < r.start + r.length) return r.format;
    }
    return {};
  }

  kvq::platform::ScriptedPrompts prompts;
  std::unique_ptr<QMainWindow> window;
  View* view = nullptr;
  CZQEditCtrlEx* ctrl = nullptr;
};
