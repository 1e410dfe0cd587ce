/*
 * Puts message boxes, file, font and colour dialogs and beeps behind one global service pointer;
 * while that pointer is null, the built-in Qt service is used. Callers fetch the service through
 * prompts(), and inform, ask and askYesNo all end in its message(). Both services take the button
 * set and the default answer from ButtonsOf and DefaultAnswer, so a scripted run without an answer
 * gives the button the real box would preselect. A ScriptedPrompts installs itself when built and
 * puts the former service back when destroyed, so nested ones must be destroyed in reverse order.
 */
#include "platform/prompts.h"
#include "platform/file_box.h"
#include "platform/path_text.h"

#include <QApplication>
#include <QColorDialog>
#include <QFontDialog>
#include <QFontInfo>
#include <QGridLayout>
#include <QMessageBox>

namespace kvq::platform {

// The order matters twice: the first answer is the default of the set, and RealPrompts::message
// adds the buttons in this order.
std::vector<Answer> ButtonsOf(Buttons buttons) {
  switch (buttons) {
    case Buttons::Ok: return {Answer::Ok};
    case Buttons::OkCancel: return {Answer::Ok, Answer::Cancel};
    case Buttons::YesNo: return {Answer::Yes, Answer::No};
    case Buttons::YesNoCancel: return {Answer::Yes, Answer::No, Answer::Cancel};
    case Buttons::RetryCancel: return {Answer::Retry, Answer::Cancel};
    case Buttons::AbortRetryIgnore: return {Answer::Abort, Answer::Retry, Answer::Ignore};
  }
  // Reached only by a value outside the enumerators. It keeps the result non-empty, which
  // DefaultAnswer needs for front().
  return {Answer::Ok};
}

// A requested default counts only if the set has that button: YesNo with Cancel requested gives
// Yes, the first of the set.
Answer DefaultAnswer(const MessageRequest& request) {
  const std::vector<Answer> set = ButtonsOf(request.buttons);
  if (request.defaultButton) {
    for (Answer a : set) {
      if (a == *request.defaultButton) return a;
    }
  }
  return set.front();
}

void Prompts::inform(QWidget* owner, const QString& title, const QString& text, Icon icon) {
  message({owner, title, text, icon, Buttons::Ok, std::nullopt});
}

Answer Prompts::ask(QWidget* owner, const QString& title, const QString& text, Buttons buttons,
                    Icon icon) {
  return message({owner, title, text, icon, buttons, std::nullopt});
}

// Any answer other than Yes counts as no, so leaving the real box with Escape, which maps to No
// here, returns false.
bool Prompts::askYesNo(QWidget* owner, const QString& title, const QString& text, Icon icon) {
  return ask(owner, title, text, Buttons::YesNo, icon) == Answer::Yes;
}

// ---------------------------------------------------------------------------
// The service in use

namespace {

// Built on the first call, so prompts() also works during static initialisation.
RealPrompts& builtIn() {
  static RealPrompts real;
  return real;
}

// Null stands for the built-in service. The pointer does not own its target, and nothing locks it.
Prompts* g_current = nullptr;

}  // namespace

Prompts& prompts() { return g_current ? *g_current : builtIn(); }

// Passing back the returned pointer restores the earlier state, also when it is null, since null
// selects the built-in service again.
Prompts* SetPrompts(Prompts* service) {
  Prompts* previous = g_current;
  g_current = service;
  return previous;
}

// ---------------------------------------------------------------------------
// Qt's dialogs

namespace {

// Used in both directions by RealPrompts::message: to add the buttons, and to find the answer
// whose button was pressed. Each answer therefore needs a button of its own.
QMessageBox::StandardButton standardButton(Answer a) {
  switch (a) {
    case Answer::Ok: return QMessageBox::Ok;
    case Answer::Cancel: return QMessageBox::Cancel;
    case Answer::Yes: return QMessageBox::Yes;
    case Answer::No: return QMessageBox::No;
    case Answer::Retry: return QMessageBox::Retry;
    case Answer::Abort: return QMessageBox::Abort;
    case Answer::Ignore: return QMessageBox::Ignore;
  }
  return QMessageBox::Ok;
}

QMessageBox::Icon messageIcon(Icon icon) {
  switch (icon) {
    case Icon::None: return QMessageBox::NoIcon;
    case Icon::Information: return QMessageBox::Information;
    case Icon::Warning: return QMessageBox::Warning;
    case Icon::Error: return QMessageBox::Critical;
    case Icon::Question: return QMessageBox::Question;
  }
  return QMessageBox::NoIcon;
}

// The display name used here as the title is the case that shownTitle leaves without a suffix, so
// the name is not counted twice.
QString orApplicationName(const QString& title) {
  return title.isEmpty() ? QApplication::applicationDisplayName() : title;
}

// The desktop's own file box lists and returns names by their bytes
// (platform/file_box.h).
std::optional<FileChoice> runFileDialog(const FileRequest& r, bool save) {
  FileBox box(r, save);
  // An accepted box without a file counts as cancelled, which keeps the promise that a FileChoice
  // holds at least one path.
  if (box.exec() != QDialog::Accepted || box.selectedFiles().isEmpty()) return std::nullopt;
  FileChoice choice;
  choice.paths = box.selectedFiles();
  choice.filterIndex = box.selectedFilterIndex();
  return choice;
}

}  // namespace

namespace {

// The title as the title bar shows it: the window system adds the program's
// display name after a title of its own.
QString shownTitle(const QString& title) {
  const QString program = QGuiApplication::applicationDisplayName();
  if (program.isEmpty() || title == program) return title;
  // With the display name "KVQ", the title "Open" is measured as "Open — KVQ".
  return title + QStringLiteral(" \u2014 ") + program;
}

// A message box sizes itself to its text and buttons; a title longer than
// those would be cut in the title bar ("Run Succes..."). The box is made wide
// enough for its title.
void fitTitle(QMessageBox& box) {
  auto* grid = qobject_cast<QGridLayout*>(box.layout());
  // The grid is how QMessageBox lays itself out internally, not something its interface promises.
  // With another layout the box just keeps its own width.
  if (!grid) return;
  // An item of zero height in a new row across all columns sets a minimum width without adding
  // visible space. The layout takes ownership of it.
  grid->addItem(new QSpacerItem(TitleBarWidth(box), 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                grid->rowCount(), 0, 1, grid->columnCount());
}

}  // namespace

int TitleBarWidth(const QWidget& window) {
  QFont font = window.font();
  font.setBold(true);  // title bars commonly draw their text bold
  const QFontMetrics fm(font);
  // The allowance for the icon and buttons grows with the font: at a line height of 20 pixels it
  // adds 160 to the width of the text.
  return fm.horizontalAdvance(shownTitle(window.windowTitle())) + 8 * fm.height();
}

Answer RealPrompts::message(const MessageRequest& r) {
  // A name that is not UTF-8 is read as Latin-1 (platform/path_text.h).
  QMessageBox box(messageIcon(r.icon), orApplicationName(r.title), ShownPath(r.text),
                  QMessageBox::NoButton, r.owner);
  // Needs the window title, which the constructor above has set.
  fitTitle(box);
  const std::vector<Answer> set = ButtonsOf(r.buttons);
  for (Answer a : set) box.addButton(standardButton(a));
  // Qt looks up the default and escape buttons among those already added, so both are set after
  // the loop that adds them.
  box.setDefaultButton(standardButton(DefaultAnswer(r)));
  // Escape closes with Cancel or No where the set has one, as users of message boxes expect.
  for (Answer esc : {Answer::Cancel, Answer::No, Answer::Ok}) {
    // The first match wins: YesNoCancel closes with Cancel, YesNo with No. AbortRetryIgnore has
    // none of the three, so Qt's own choice of escape button applies.
    if (std::find(set.begin(), set.end(), esc) != set.end()) {
      box.setEscapeButton(standardButton(esc));
      break;
    }
  }
  const int pressed = box.exec();
  for (Answer a : set) {
    if (pressed == standardButton(a)) return a;
  }
  // Reached when the result matches no button of the set. Cancel is preferred, so that an unclear
  // end is not taken as consent where the set offers a way out.
  return std::find(set.begin(), set.end(), Answer::Cancel) != set.end() ? Answer::Cancel
                                                                          : DefaultAnswer(r);
}

std::optional<FileChoice> RealPrompts::openFile(const FileRequest& r) {
  return runFileDialog(r, false);
}

std::optional<FileChoice> RealPrompts::saveFile(const FileRequest& r) {
  return runFileDialog(r, true);
}

std::optional<QFont> RealPrompts::chooseFont(const FontRequest& r) {
  QFontDialog dialog(r.owner);
  dialog.setOption(QFontDialog::DontUseNativeDialog, true);
  if (r.fixedPitchOnly) dialog.setOption(QFontDialog::MonospacedFonts, true);
  // Select the face the name resolves to ("Courier New" may be a metric
  // alias of another face), so the dialog shows what is in use.
  QFont start = r.initial;
  // Only the family is replaced; size and style stay those of the request.
  start.setFamily(QFontInfo(r.initial).family());
  dialog.setCurrentFont(start);
  if (!r.title.isEmpty()) dialog.setWindowTitle(r.title);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedFont();
}

std::optional<QColor> RealPrompts::chooseColor(const ColorRequest& r) {
  QColorDialog dialog(r.initial, r.owner);
  dialog.setOption(QColorDialog::DontUseNativeDialog, true);
  if (!r.title.isEmpty()) dialog.setWindowTitle(r.title);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.selectedColor();
}

void RealPrompts::beep() { QApplication::beep(); }

// ---------------------------------------------------------------------------
// The scripted service

ScriptedPrompts::ScriptedPrompts() : previous_(SetPrompts(this)) {}

ScriptedPrompts::~ScriptedPrompts() { SetPrompts(previous_); }

// Open and save dialogs share this one queue, so the choice goes to whichever file dialog comes
// next. Choices must be queued in the order the dialogs will appear.
void ScriptedPrompts::chooseFile(const QString& path, int filterIndex) {
  files_.push_back(FileChoice{{path}, filterIndex});
}

void ScriptedPrompts::chooseFiles(const QStringList& paths, int filterIndex) {
  files_.push_back(FileChoice{paths, filterIndex});
}

// Returns copies, so the result stays valid after clear() or further calls.
std::vector<PromptCall> ScriptedPrompts::messages() const {
  std::vector<PromptCall> out;
  for (const PromptCall& c : calls_) {
    if (c.kind == PromptCall::Kind::Message) out.push_back(c);
  }
  return out;
}

int ScriptedPrompts::beeps() const {
  int n = 0;
  for (const PromptCall& c : calls_) n += c.kind == PromptCall::Kind::Beep;
  return n;
}

Answer ScriptedPrompts::message(const MessageRequest& r) {
  PromptCall call;
  call.kind = PromptCall::Kind::Message;
  call.owner = r.owner;
  call.title = r.title;
  call.text = ShownPath(r.text);  // as the real box shows it
  call.icon = r.icon;
  call.buttons = r.buttons;
  // The default stands only while the queue is empty. A scripted answer is given as it is, without
  // a check against the button set.
  call.answer = DefaultAnswer(r);
  if (!answers_.empty()) {
    call.answer = answers_.front();
    answers_.pop_front();
  }
  // Recorded once the answer is settled, so the entry holds what the caller receives.
  calls_.push_back(call);
  return call.answer;
}

std::optional<FileChoice> ScriptedPrompts::openFile(const FileRequest& r) {
  return recordChoice(PromptCall::Kind::OpenFile, r, files_);
}

std::optional<FileChoice> ScriptedPrompts::saveFile(const FileRequest& r) {
  return recordChoice(PromptCall::Kind::SaveFile, r, files_);
}

// The queue passed in decides the result type of recordChoice, and an empty queue gives a recorded
// cancellation.
std::optional<QFont> ScriptedPrompts::chooseFont(const FontRequest& r) {
  return recordChoice(PromptCall::Kind::Font, r, fonts_);
}

std::optional<QColor> ScriptedPrompts::chooseColor(const ColorRequest& r) {
  return recordChoice(PromptCall::Kind::Color, r, colors_);
}

// Takes nothing from the script; beeps() later counts these entries.
void ScriptedPrompts::beep() {
  PromptCall call;
  call.kind = PromptCall::Kind::Beep;
  calls_.push_back(call);
}

}  // namespace kvq::platform
