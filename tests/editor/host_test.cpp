// The small host links the library and finds its toolbar, prompts and
// tooltips by command id, as the front end does.
#include "editor/host/host_window.h"
#include "platform/prompts.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>

#include <gtest/gtest.h>

TEST(EditorHost, ToolbarButtonsShowTheLibraryPromptsTooltipsAndStates) {
  kvq::platform::ScriptedPrompts prompts;
  HostWindow w(QString{});
  auto* bar = w.findChild<QToolBar*>();
  ASSERT_NE(bar, nullptr);
  std::vector<QAction*> buttons;
  for (QAction* a : bar->actions()) {
    if (!a->isSeparator()) buttons.push_back(a);
  }
  ASSERT_EQ(buttons.size(), 15u);
  const struct {
    std::size_t button;
    const char* tooltip;
    const char* prompt;
  } expected[] = {
      {0, "Toggle Breakpoint", "Toggle breakpoint"},
      {1, "Indent", "Indent selected lines of text"},
      {4, "Uncomment", "Uncomment selected lines of text"},
      {12, "Options", "Set editor options"},
      {13, "Undo", "Undo changes"},
      {14, "Redo", "Redo changes"},
  };
  for (const auto& e : expected) {
    EXPECT_EQ(buttons[e.button]->toolTip(), e.tooltip) << e.button;
    EXPECT_EQ(buttons[e.button]->statusTip(), e.prompt) << e.button;
  }

  // States follow the update handlers: breakpoints are off in this host,
  // undo needs a change, indent a selection.
  CStdZQEditCtrlEx* ctrl = w.View()->GetEditCtrl();
  ctrl->SetText("one\ntwo");
  w.UpdateButtons();
  EXPECT_FALSE(buttons[0]->isEnabled());
  EXPECT_FALSE(buttons[1]->isEnabled());
  EXPECT_FALSE(buttons[13]->isEnabled());
  ctrl->SetSel(0, 0);
  QTest::keyClicks(ctrl, "x");
  ctrl->SetSel(0, 5);
  w.UpdateButtons();
  EXPECT_TRUE(buttons[1]->isEnabled());
  EXPECT_TRUE(buttons[13]->isEnabled());
  EXPECT_EQ(buttons[13]->toolTip(), "Undo");
  EXPECT_FALSE(buttons[14]->isEnabled());
}

// Save writes the file only as it was read: one changed on the disk since is
// asked about (No keeps the other's bytes, Yes writes).
TEST(EditorHost, SaveAsksAboutAFileChangedOnTheDisk) {
  kvq::platform::ScriptedPrompts prompts;
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("job.KVQ"));
  const auto put = [&](const char* bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
  };
  const auto get = [&] {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll().toStdString() : std::string();
  };
  put("one\n");
  HostWindow w(path);
  put("theirs\n");
  w.View()->GetEditCtrl()->SetText("mine\n");
  QAction* save = nullptr;
  for (QAction* a : w.findChildren<QAction*>())
    if (a->text() == QStringLiteral("&Save")) save = a;
  ASSERT_NE(save, nullptr);
  prompts.answer(kvq::platform::Answer::No);
  save->trigger();
  EXPECT_EQ(get(), "theirs\n");
  prompts.answer(kvq::platform::Answer::Yes);
  save->trigger();
  EXPECT_EQ(get(), "mine\n");
  ASSERT_EQ(prompts.messages().size(), 2u);
  EXPECT_EQ(prompts.messages()[0].title, "File Changed");
}
