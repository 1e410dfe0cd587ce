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

Answer Message(QWidget* owner, const QString& title, const QString& text,
               Icon icon = Icon::None, Buttons buttons = Buttons::Ok);
void Beep();

// File dialogs; an empty result when cancelled. Filters read as
// "Kavro-QX Command Files (*.KVQ)".
QString OpenFileName(QWidget* owner, const QStringList& filters, bool must_exist,
                     const QString& suffix = {}, const QString& title = {});
QString SaveFileName(QWidget* owner, const QString& proposed, const QStringList& filters,
                     const QString& suffix = {});

// The font dialog; nothing when cancelled.
std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial, bool fixed_pitch_only);

}  // namespace kvq::sheets
