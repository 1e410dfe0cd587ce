// Every message box, question, file dialog, font or colour dialog and beep of
// the desktop programs goes through one replaceable Prompts service. The
// real one shows Qt's dialogs; the scripted one answers from a script and
// records each call, so a test can check the exact sequence of messages
// without a window ever waiting for a user.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>

#include <deque>
#include <optional>
#include <type_traits>
#include <vector>

class QWidget;

namespace kvq::platform {

enum class Icon { None, Information, Warning, Error, Question };

// The button sets of a message box. The first button of a set is its default
// unless the request names another.
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel, AbortRetryIgnore };

enum class Answer { Ok, Cancel, Yes, No, Retry, Abort, Ignore };

struct MessageRequest {
  QWidget* owner = nullptr;  // the window the box belongs to; nullptr: none
  QString title;
  QString text;
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  std::optional<Answer> defaultButton;  // none: the first button of the set
};

// The buttons of a set, in their order on the box.
std::vector<Answer> ButtonsOf(Buttons buttons);
// The answer a box gives when its default button is pressed.
Answer DefaultAnswer(const MessageRequest& request);

// What an open dialog asks to exist of the name chosen: the file itself, or
// only its folder, so that a new name may be typed (File New, a file that a
// sheet is to write).
enum class MustExist { File, Folder };

struct FileRequest {
  QWidget* owner = nullptr;
  QString title;            // empty: "Open" or "Save As"
  QString directory;        // the folder shown first; empty: the current one
  QString fileName;         // the name proposed (may carry a folder)
  QStringList filters;      // "Command Files (*.KVQ)", "All Files (*.*)", ...
  int filterIndex = 0;      // the filter selected first (0-based)
  QString defaultSuffix;    // appended to a typed name without extension ("KVQ")
  bool multiple = false;    // open only: several files may be chosen
  MustExist mustExist = MustExist::File;  // open only
  bool confirmOverwrite = true;  // save only: ask before replacing a file
  QString acceptLabel;      // the button that takes the name; empty: "Open" or "Save"
};

struct FileChoice {
  QStringList paths;        // at least one
  int filterIndex = 0;      // the filter selected when the dialog closed
  QString path() const { return paths.value(0); }
};

struct FontRequest {
  QWidget* owner = nullptr;
  QString title;
  QFont initial;
  bool fixedPitchOnly = false;
};

struct ColorRequest {
  QWidget* owner = nullptr;
  QString title;
  QColor initial;
};

class Prompts {
 public:
  virtual ~Prompts() = default;

  // Shows a modal message box and returns the button pressed.
  virtual Answer message(const MessageRequest& request) = 0;
  // File dialogs; nullopt when cancelled.
  virtual std::optional<FileChoice> openFile(const FileRequest& request) = 0;
  virtual std::optional<FileChoice> saveFile(const FileRequest& request) = 0;
  // Font and colour dialogs; nullopt when cancelled.
  virtual std::optional<QFont> chooseFont(const FontRequest& request) = 0;
  virtual std::optional<QColor> chooseColor(const ColorRequest& request) = 0;
  virtual void beep() = 0;

  // Shorthands over message().
  void inform(QWidget* owner, const QString& title, const QString& text,
              Icon icon = Icon::Information);
  Answer ask(QWidget* owner, const QString& title, const QString& text,
             Buttons buttons = Buttons::YesNo, Icon icon = Icon::Question);
  bool askYesNo(QWidget* owner, const QString& title, const QString& text,
                Icon icon = Icon::None);
};

// The service in use. Until one is installed this is a RealPrompts.
Prompts& prompts();
// Installs a service and returns the one it replaces (nullptr: the built-in
// real one). The caller keeps ownership.
Prompts* SetPrompts(Prompts* service);

// The real boxes: QMessageBox, QFontDialog, QColorDialog, and the desktop's
// own file box (platform/file_box.h), which lists and returns names by their
// bytes. A filter pattern "*.*" means every file, also one without a dot in
// its name; the file box opens wide enough to show its columns whole.
class RealPrompts : public Prompts {
 public:
  Answer message(const MessageRequest& request) override;
  std::optional<FileChoice> openFile(const FileRequest& request) override;
  std::optional<FileChoice> saveFile(const FileRequest& request) override;
  std::optional<QFont> chooseFont(const FontRequest& request) override;
  std::optional<QColor> chooseColor(const ColorRequest& request) override;
  void beep() override;
};

// What a ScriptedPrompts was asked, in order.
struct PromptCall {
  enum class Kind { Message, OpenFile, SaveFile, Font, Color, Beep };
  Kind kind = Kind::Message;
  QWidget* owner = nullptr;
  QString title;
  QString text;                 // messages: the text; file dialogs: the proposed name
  Icon icon = Icon::None;
  Buttons buttons = Buttons::Ok;
  Answer answer = Answer::Ok;   // messages: the answer given
  FileRequest file;             // file dialogs: the whole request
  bool cancelled = false;       // dialogs: the script cancelled it
};

// Answers from a script and records every call. Message boxes take the next
// scripted answer, or their default button when the script has none left;
// dialogs take the next scripted choice of their kind, or are cancelled.
// Installed for its lifetime.
class ScriptedPrompts : public Prompts {
 public:
  ScriptedPrompts();
  ~ScriptedPrompts() override;
  ScriptedPrompts(const ScriptedPrompts&) = delete;
  ScriptedPrompts& operator=(const ScriptedPrompts&) = delete;

  // The script.
  void answer(Answer next) { answers_.push_back(next); }
  void chooseFile(const QString& path, int filterIndex = 0);
  void chooseFiles(const QStringList& paths, int filterIndex = 0);
  void cancelFile() { files_.push_back(std::nullopt); }
  void chooseFontNext(const QFont& font) { fonts_.push_back(font); }
  void cancelFont() { fonts_.push_back(std::nullopt); }
  void chooseColorNext(const QColor& color) { colors_.push_back(color); }
  void cancelColor() { colors_.push_back(std::nullopt); }

  // The record.
  const std::vector<PromptCall>& calls() const { return calls_; }
  // Only the message boxes, in order.
  std::vector<PromptCall> messages() const;
  int beeps() const;
  void clear() { calls_.clear(); }
  // Script entries not used yet (a test may check that all were used).
  std::size_t unusedAnswers() const {
    return answers_.size() + files_.size() + fonts_.size() + colors_.size();
  }

  Answer message(const MessageRequest& request) override;
  std::optional<FileChoice> openFile(const FileRequest& request) override;
  std::optional<FileChoice> saveFile(const FileRequest& request) override;
  std::optional<QFont> chooseFont(const FontRequest& request) override;
  std::optional<QColor> chooseColor(const ColorRequest& request) override;
  void beep() override;

 private:
  // Records a file, font or colour dialog and takes the next choice of its
  // script.
  template <typename Request, typename T>
  std::optional<T> recordChoice(PromptCall::Kind kind, const Request& request,
                                std::deque<std::optional<T>>& script) {
    PromptCall call;
    call.kind = kind;
    call.owner = request.owner;
    call.title = request.title;
    if constexpr (std::is_same_v<Request, FileRequest>) {
      call.text = request.fileName;
      call.file = request;
    }
    std::optional<T> choice;
    if (!script.empty()) {
      choice = script.front();
      script.pop_front();
    }
    call.cancelled = !choice;
    calls_.push_back(call);
    return choice;
  }

  Prompts* previous_;
  std::vector<PromptCall> calls_;
  std::deque<Answer> answers_;
  std::deque<std::optional<FileChoice>> files_;
  std::deque<std::optional<QFont>> fonts_;
  std::deque<std::optional<QColor>> colors_;
};

// The width a window needs for its title bar to show the whole title: the
// title as the window system shows it (with the program's display name after
// a title of its own), drawn bold, with room for the bar's icon and buttons.
int TitleBarWidth(const QWidget& window);

}  // namespace kvq::platform
