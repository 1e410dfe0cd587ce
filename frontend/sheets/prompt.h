// Short forms over the platform's prompts service for the front end's boxes
// and dialogs.
#pragma once

#include <QFont>
#include <QString>
#include <QStringList>
#include <optional>

#include "platform/prompts.h"

class QWidget;

namespace kvq::sheets {

using platform::Answer;
using platform::Buttons;
using platform::Icon;

// "Kavro-QX": the default title of message boxes.
QString AppTitle();

Answer Message(QWidget* owner, const QString& title, const QString& text,
               Icon icon = Icon::None, Buttons buttons = Buttons::Ok);
void Beep();

// File dialogs; an empty result when cancelled. Filters read as
// "Kavro-QX Command Files (*.KVQ)". They start in `folder`, or, without one,
// in the folder of the command document that the owner's window works for
// (see SetDialogFolder).
QString OpenFileName(QWidget* owner, const QStringList& filters, bool must_exist,
                     const QString& suffix = {}, const QString& title = {},
                     const QString& folder = {});
QString SaveFileName(QWidget* owner, const QString& proposed, const QStringList& filters,
                     const QString& suffix = {});

// The folder of the command document a sheet or dialog works for: the file
// dialogs opened from it start there.
void SetDialogFolder(QWidget* dialog, const QString& folder);

// How the command file names a file chosen in a dialog: a file in the
// command file's folder (or below it) by its name there, so that the folder
// may move with its files; any other by its full path. The name is the text
// a name field of the command file holds (one character a byte of the name,
// platform::NameText), so the command file names the file's very bytes.
QString NameInCommandFolder(QWidget* owner, const QString& path);

// The font dialog; nothing when cancelled.
std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial, bool fixed_pitch_only);

}  // namespace kvq::sheets
