// The desktop's file box: the Open, Save As and New boxes of every desktop
// program (the real Prompts service shows it). It reads a folder by the
// bytes of its names, so that a name that is not UTF-8 (made under a Latin-1
// locale: "r\xe9sultats.KVQ") is listed, can be picked or typed, and comes
// back to the caller under its own bytes, as the text of a path
// (platform/path_text.h). Qt's own file dialog reads such a name as U+FFFD
// and leaves the file out.
#pragma once

#include "platform/prompts.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QString>
#include <QStringList>

#include <vector>

class QComboBox;
class QLineEdit;
class QPushButton;
class QStandardItemModel;
class QTreeView;

namespace kvq::platform {

// One entry of a folder.
struct FolderEntry {
  QByteArray name;      // the bytes of the name
  bool folder = false;  // a folder, links followed
  qint64 size = 0;
  QDateTime modified;
};

// The entries of a folder (its path's bytes), in the box's order: folders
// first, then by the name as shown, case ignored. "." and "..", and names
// that start with a dot, are left out. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const QByteArray& folder);

// A name as the box shows it: valid UTF-8 as its characters, every other
// byte as "\xHH". A backslash of the name itself that stands before "x" and
// two hex digits is shown as "\x5C", so distinct names stay distinct and
// every shown name (or one typed in that form) reads back to its bytes.
QString BoxText(const QByteArray& name);
QByteArray BoxBytes(const QString& text);

// Whether a filter ("Command Files (*.KVQ *.PH?)") takes a name: one of its
// wildcard patterns matches the name as shown, case ignored. A filter
// without patterns in parentheses is itself the patterns.
bool FilterTakes(const QString& filter, const QByteArray& name);

class FileBox : public QDialog {
  Q_OBJECT

 public:
  // `save`: a Save As box; else an Open box of the request's kind.
  FileBox(const FileRequest& request, bool save);

  // The folder listed, as a path's text.
  QString directory() const;
  // Lists a folder (a path's text); a folder that is not there lists its
  // nearest folder that is.
  void setDirectory(const QString& path);

  QStringList nameFilters() const { return filters_; }
  void selectNameFilter(const QString& filter);
  QString selectedNameFilter() const;
  int selectedFilterIndex() const;
  QString defaultSuffix() const { return suffix_; }

  // Puts a name, or a path (its folder is then listed), in the name field.
  void selectFile(const QString& path);
  // The files the name field names now (after the box was accepted: the
  // files taken), as paths' texts. None for an empty field.
  QStringList selectedFiles() const;
  // The names listed now, as shown.
  QStringList listedNames() const;

  void accept() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void list();
  void fillLookIn();
  void takeSelection();
  void activated(int row);
  // The paths' bytes the name field names, the default suffix added where
  // the name has none.
  std::vector<QByteArray> named() const;
  bool isFolder(const QByteArray& path) const;
  bool isFile(const QByteArray& path) const;
  // Says why a name is not taken; the box stays open.
  void refuse(const QString& text);

  bool save_;
  bool multiple_;
  bool folderOnly_;
  bool confirmOverwrite_;
  QStringList filters_;
  QString suffix_;
  QString pattern_;  // a wildcard typed into the name field; empty: the filter's
  QByteArray folder_;
  QStringList taken_;
  bool accepted_ = false;

  QComboBox* lookIn_ = nullptr;
  QTreeView* view_ = nullptr;
  QStandardItemModel* model_ = nullptr;
  QLineEdit* name_ = nullptr;
  QComboBox* types_ = nullptr;
  QPushButton* accept_ = nullptr;
};

}  // namespace kvq::platform
