// Answers the real dialogs a test opens, as a user would: a timer looks at
// the active modal window and hands it to the next step of a script. A step
// may wait (return false) until the window is ready. A window that no step
// expects (a message box the dialog raised, a dialog left open) is noted and
// closed, so a failing test ends instead of waiting for a user.
#pragma once

#include "platform/file_box.h"
#include "platform/path_text.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <deque>
#include <functional>
#include <memory>

namespace kvq::test {

class ModalDriver {
 public:
  using Step = std::function<bool(QWidget*)>;

  explicit ModalDriver(std::deque<Step> steps) : steps_(std::move(steps)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { tick(); });
    timer_.start(10);
  }

  // The windows no step expected: "title|text" each.
  const QStringList& Unexpected() const { return unexpected_; }
  bool AllStepsTaken() const { return steps_.empty(); }

  // Types a name into a file dialog and presses its Open or Save button once
  // the dialog takes that name. The dialog reads its folder in the background
  // and may meanwhile show the name it proposed or select a file of its own,
  // so the name is checked a tick after it was typed and typed again until
  // the dialog's choice is the file it names.
  static Step TypeFileName(const QString& name, QString* title = nullptr) {
    auto typed = std::make_shared<QString>();
    return [name, title, typed](QWidget* w) {
      auto* dialog = qobject_cast<kvq::platform::FileBox*>(w);
      if (!dialog) return false;
      if (title) *title = dialog->windowTitle();
      auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
      if (!typed->isEmpty() && edit->text() == *typed && Takes(dialog, name)) {
        // Pressed once the step has returned, with the name as typed.
        QTimer::singleShot(0, edit, [edit, dialog, name, typed = *typed] {
          if (!Takes(dialog, name)) TypeInto(edit, typed);
          AcceptButton(dialog)->click();
        });
        return true;
      }
      // The user goes to the folder and types the name there; a name in a
      // folder that does not exist is typed whole.
      const QFileInfo info(name);
      const bool in_folder = info.isAbsolute() && QFileInfo(info.absolutePath()).isDir();
      if (in_folder && typed->isEmpty()) dialog->setDirectory(info.absolutePath());
      *typed = in_folder ? info.fileName() : name;
      TypeInto(edit, *typed);
      return false;
    };
  }
  // Picks a file in a file box as a user would: waits until the box lists
  // the name (as the box shows it), clicks its row and presses the box's
  // Open or Save button.
  static Step PickListed(const QString& shown) {
    return [shown](QWidget* w) {
      auto* box = qobject_cast<kvq::platform::FileBox*>(w);
      if (!box) return false;
      auto* view = box->findChild<QTreeView*>(QStringLiteral("treeView"));
      QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        if (index.data().toString() != shown) continue;
        QApplication::setActiveWindow(box);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier,
                          view->visualRect(index).center());
        Press(AcceptButton(box));
        return true;
      }
      return false;
    };
  }
  // Presses a message box's button.
  static Step PressButton(QMessageBox::StandardButton button, QString* text = nullptr) {
    return [button, text](QWidget* w) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->button(button)) return false;
      if (text) *text = box->text();
      Press(box->button(button));
      return true;
    };
  }

  // Clicks a button once the step has returned: a window it opens waits for
  // the next step in its own loop, where the timer runs again.
  static void Press(QAbstractButton* button) {
    QTimer::singleShot(0, button, &QAbstractButton::click);
  }

  // Clicks into a dialog's name field and types over the name in it. The
  // field is never left empty: for an empty name the dialog selects its own
  // folder, and once it has read that folder its button opens it instead of
  // taking the name typed after.
  static void TypeInto(QLineEdit* edit, const QString& text) {
    QApplication::setActiveWindow(edit->window());
    edit->setFocus();
    edit->selectAll();
    // A character past ASCII comes as the text of a key, as an input method
    // gives it.
    for (const QChar c : text) {
      if (c.unicode() < 0x80) QTest::keyClick(edit, c.toLatin1());
      else QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
  }

  // Whether the dialog would take the file a typed name stands for: in its
  // folder unless the name says where, with its default suffix if it has none.
  static bool Takes(kvq::platform::FileBox* dialog, const QString& name) {
    QString path = QFileInfo(name).isAbsolute() ? name : QDir(dialog->directory()).absoluteFilePath(name);
    if (!dialog->defaultSuffix().isEmpty() && !QFileInfo(path).fileName().contains(QLatin1Char('.')))
      path += QLatin1Char('.') + dialog->defaultSuffix();
    // A name typed as the box shows names ("r\xE9sultats.KVQ") stands for
    // the bytes it shows.
    return dialog->selectedFiles() ==
           QStringList{kvq::platform::PathText(kvq::platform::BoxBytes(path))};
  }

  static QAbstractButton* AcceptButton(QDialog* dialog) {
    auto* box = dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    for (QAbstractButton* b : box->buttons())
      if (box->buttonRole(b) == QDialogButtonBox::AcceptRole) return b;
    return nullptr;
  }

 private:
  void tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible()) return;
    if (!steps_.empty()) {
      if (steps_.front()(w)) {
        steps_.pop_front();
        waited_ = 0;
        return;
      }
      // At least fifteen seconds for the window to be ready: a loaded or
      // sanitized run reads a folder slowly, and only a failing test waits
      // this long.
      if (++waited_ < 1500) return;
    } else if (++waited_ < 100) {
      // The last step may close its window from a timer of its own (a
      // button pressed once the step has returned): give that a moment
      // before the window counts as one no step expected.
      return;
    }
    auto* box = qobject_cast<QMessageBox*>(w);
    unexpected_ << w->windowTitle() + QLatin1Char('|') + (box ? box->text() : QString());
    if (box && box->escapeButton()) box->escapeButton()->click();
    else if (auto* dialog = qobject_cast<QDialog*>(w)) dialog->reject();
    else w->close();
    waited_ = 0;
  }

  std::deque<Step> steps_;
  QStringList unexpected_;
  QTimer timer_;
  int waited_ = 0;
};

}  // namespace kvq::test
