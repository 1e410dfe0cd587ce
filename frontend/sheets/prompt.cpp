/*
 * Turns the front end's calls for boxes and dialogs into request objects for the platform's
 * prompts service and hands back its answers. A sheet's command folder travels as a property of
 * its window: SetDialogFolder stores it, and the file dialogs and NameInCommandFolder look it up
 * through their owner. Cancelling a file dialog gives an empty string.
 */
#include "sheets/prompt.h"

#include <QDir>
#include <QFileInfo>
#include <QVariant>
#include <QWidget>

#include "platform/path_text.h"

namespace kvq::sheets {

QString AppTitle() { return QStringLiteral("Kavro-QX"); }

Answer Message(QWidget* owner, const QString& title, const QString& text, Icon icon,
               Buttons buttons) {
  platform::MessageRequest request;
  request.owner = owner;
  request.title = title;
  request.text = text;
  request.icon = icon;
  request.buttons = buttons;
  return platform::prompts().message(request);
}

void Beep() { platform::prompts().beep(); }

namespace {

constexpr const char* kFolderProperty = "kvqCommandFolder";

// The folder the owner's window keeps for its file dialogs, or none.
QString DialogFolder(const QWidget* owner) {
  // window() climbs to the top-level widget, so a page or control inside a sheet finds the folder
  // set on the sheet itself.
  return owner ? owner->window()->property(kFolderProperty).toString() : QString();
}

}  // namespace

void SetDialogFolder(QWidget* dialog, const QString& folder) {
  if (dialog) dialog->setProperty(kFolderProperty, folder);
}

QString NameInCommandFolder(QWidget* owner, const QString& path) {
  const QString folder = DialogFolder(owner);
  if (folder.isEmpty() || path.isEmpty()) return platform::NameTextOfPath(path);
  // With folder /work, /work/data/a.dat becomes data/a.dat, while /other/a.dat gives
  // ../other/a.dat and so keeps its full path. The result can also be absolute, as for another
  // drive on Windows.
  const QString relative = QDir(folder).relativeFilePath(QFileInfo(path).absoluteFilePath());
  if (relative.isEmpty() || relative.startsWith(QLatin1String("..")) ||
      QDir::isAbsolutePath(relative))
    return platform::NameTextOfPath(path);
  return platform::NameTextOfPath(relative);
}

QString OpenFileName(QWidget* owner, const QStringList& filters, bool must_exist,
                     const QString& suffix, const QString& title, const QString& folder) {
  platform::FileRequest request;
  request.owner = owner;
  request.title = title;
  request.directory = folder.isEmpty() ? DialogFolder(owner) : folder;
  request.filters = filters;
  request.defaultSuffix = suffix;
  // A name that need not exist may be typed in any folder that does.
  request.mustExist = must_exist ? platform::MustExist::File : platform::MustExist::Folder;
  // The dialog opens again, with the same request, until an existing file is chosen or the user
  // cancels; when must_exist is false the first choice is returned.
  for (;;) {
    const auto choice = platform::prompts().openFile(request);
    if (!choice) return QString();
    // A name typed for a file that does not exist is taken only when the
    // caller allows it.
    if (!must_exist || platform::PathIsFile(choice->path())) return choice->path();
  }
}

QString SaveFileName(QWidget* owner, const QString& proposed, const QStringList& filters,
                     const QString& suffix) {
  platform::FileRequest request;
  request.owner = owner;
  request.directory = DialogFolder(owner);
  request.fileName = proposed;
  request.filters = filters;
  request.defaultSuffix = suffix;
  const auto choice = platform::prompts().saveFile(request);
  return choice ? choice->path() : QString();
}

std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial, bool fixed_pitch_only) {
  platform::FontRequest request;
  request.owner = owner;
  request.initial = initial;
  request.fixedPitchOnly = fixed_pitch_only;
  return platform::prompts().chooseFont(request);
}

}  // namespace kvq::sheets
