// The front end's message boxes, questions and beeps.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace kvq::sheets {

enum class Icon { None, Information, Warning, Error, Question };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel };
enum class Answer { Ok, Cancel, Yes, No };

Answer Message(QWidget* owner, const QString& title, const QString& text,
               Icon icon = Icon::None, Buttons buttons = Buttons::Ok);
void Beep();

}  // namespace kvq::sheets

namespace kvq::sheets {

// File dialogs; an empty result when cancelled. Filters read as
// "Kavro-QX Command Files (*.KVQ)".
QString OpenFileName(QWidget* owner, const QStringList& filters, bool must_exist,
                     const QString& suffix = {}, const QString& title = {});
QString SaveFileName(QWidget* owner, const QString& proposed, const QStringList& filters,
                     const QString& suffix = {});

}  // namespace kvq::sheets

#include <QFont>
#include <optional>

namespace kvq::sheets {
// The font dialog; nothing when cancelled.
std::optional<QFont> ChooseFont(QWidget* owner, const QFont& initial, bool fixed_pitch_only);
}  // namespace kvq::sheets
