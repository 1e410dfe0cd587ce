// What the command-file model asks of the user interface around it: message
// boxes and the opening of text files. Both go through replaceable services so
// that the GUI shows the boxes and tests record them.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/file_error.h"

namespace kvq::model {

enum class MessageIcon { Warning, Information, Error, Question };

// Which window owns a box: the application's main window, the active view of
// the active document, or none.
enum class MessageOwner { MainWindow, ActiveView, None };

struct MessageBoxCall {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::Warning;
  MessageOwner owner = MessageOwner::MainWindow;

  bool operator==(const MessageBoxCall&) const = default;
};

class MessageSink {
 public:
  virtual ~MessageSink() = default;
  virtual void show(const MessageBoxCall& box) = 0;
};

// Installs the sink every message box of the model goes to and returns the one
// it replaces. nullptr restores the default sink, which writes the caption and
// the text to standard error.
MessageSink* SetMessageSink(MessageSink* sink);

// Shows one modal box through the installed sink.
void ShowMessage(std::string caption, std::string text,
                 MessageIcon icon = MessageIcon::Warning,
                 MessageOwner owner = MessageOwner::MainWindow);

// A sink that keeps every box; installed for its lifetime (tests, batch use).
class ScopedMessageRecorder : public MessageSink {
 public:
  ScopedMessageRecorder() : previous_(SetMessageSink(this)) {}
  ~ScopedMessageRecorder() override { SetMessageSink(previous_); }
  ScopedMessageRecorder(const ScopedMessageRecorder&) = delete;
  ScopedMessageRecorder& operator=(const ScopedMessageRecorder&) = delete;

  void show(const MessageBoxCall& box) override { boxes.push_back(box); }
  void clear() { boxes.clear(); }

  std::vector<MessageBoxCall> boxes;

 private:
  MessageSink* previous_;
};

// printf-style formatting into a std::string (messages and written values).
// Only for formats whose conversions do not depend on the locale (%d, %i, %s,
// %u, %c); reals go through the helpers of keyword_syntax.h.
std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// ---------------------------------------------------------------------------
// Files

// Shows the box of a file error (warning icon, the cause's title and text,
// common/file_error.h); FileError::None shows nothing.
void ReportFileException(MessageOwner owner, common::FileError cause, const std::string& path);

// A text file open for reading, line by line. Lines end in LF or CR LF (the CR
// is removed), a last line without a line end counts, and a Ctrl-Z ends the
// text.
class TextInput {
 public:
  virtual ~TextInput() = default;
  // The next line without its line end; false at the end of the text or after
  // a read error (see Failed).
  virtual bool ReadString(std::string& line) = 0;
  // A read error happened (the end of the text is not an error).
  virtual bool Failed() const = 0;
};

// A text file open for writing. WriteString writes the line and its line end:
// CR LF when the file had CR LF line ends before it was emptied, else LF.
class TextOutput {
 public:
  virtual ~TextOutput() = default;
  virtual bool WriteString(std::string_view line) = 0;
  virtual bool Failed() const = 0;
  // Flushes and closes; false when anything failed.
  virtual bool Close() = 0;
};

// The file services. The default implementation works on the local file
// system: "/" and "\" both end a folder; an existing file is found by its exact
// name first and then as the one file of its folder whose name matches
// ignoring case.
class FileServices {
 public:
  virtual ~FileServices() = default;
  // Opens for reading; on failure returns nullptr and sets the cause.
  virtual std::unique_ptr<TextInput> open_read(const std::string& path, bool create,
                                               common::FileError& cause) = 0;
  // Opens for writing; with create the file may be new, without it must
  // exist. The default services write the file whole when it is closed,
  // through the writer of the user's files (common/user_file.h), under the
  // name as given.
  virtual std::unique_ptr<TextOutput> open_write(const std::string& path, bool create,
                                                 common::FileError& cause) = 0;
};

// Installs the file services and returns the ones replaced; nullptr restores
// the default implementation.
FileServices* SetFileServices(FileServices* services);

// An empty path gives false without a message. Otherwise opens the file; when
// it cannot be opened, the error is shown (ReportFileException) and the result
// is false.
bool OpenFileForRead(MessageOwner owner, const std::string& path,
                     std::unique_ptr<TextInput>& file, bool create = false);
bool OpenFileForWrite(MessageOwner owner, const std::string& path,
                      std::unique_ptr<TextOutput>& file, bool create = true);

// True when the first line end of an existing file is CR LF.
bool FileUsesCrLf(const std::string& path);

// The name as the local file system knows it: "\" becomes "/", a relative name
// is taken in `folder` (the folder of the command file it belongs to; empty:
// the current folder), and when no file has the exact name, the one file in
// its folder that matches ignoring case (the name unchanged when there is
// none or more than one).
std::string ResolveFileName(const std::string& path, const std::string& folder = {});

}  // namespace kvq::model
