#include "model/ui_services.h"

#include <cctype>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include <sys/stat.h>
#include <unistd.h>

#include "common/files/user_file.h"
#include "common/files/file_names.h"

namespace kvq::model {

using common::FileError;

namespace {

class StderrSink : public MessageSink {
 public:
  void show(const MessageBoxCall& box) override {
    std::cerr << box.caption << ": " << box.text << '\n';
  }
};

StderrSink g_default_sink;
MessageSink* g_sink = &g_default_sink;

}  // namespace

MessageSink* SetMessageSink(MessageSink* sink) {
  MessageSink* previous = g_sink;
  g_sink = sink ? sink : &g_default_sink;
  return previous == &g_default_sink ? nullptr : previous;
}

void ShowMessage(std::string caption, std::string text, MessageIcon icon, MessageOwner owner) {
  g_sink->show(MessageBoxCall{std::move(caption), std::move(text), icon, owner});
}

std::string Format(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string out;
  if (n > 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, args);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(args);
  return out;
}

// ---------------------------------------------------------------------------
// File errors

void ReportFileException(MessageOwner owner, FileError cause, const std::string& path) {
  if (!common::file_error_shown(cause)) return;
  ShowMessage(common::file_error_title(cause), common::file_error_text(cause, path),
              MessageIcon::Warning, owner);
}

// ---------------------------------------------------------------------------
// Default file services

namespace {

namespace fs = std::filesystem;

class StdioInput : public TextInput {
 public:
  explicit StdioInput(std::FILE* f) : f_(f) {}
  ~StdioInput() override { std::fclose(f_); }

  bool ReadString(std::string& line) override {
    line.clear();
    if (done_) return false;
    bool any = false;
    for (;;) {
      const int c = std::getc(f_);
      if (c == EOF) {
        if (std::ferror(f_)) failed_ = true;
        done_ = true;
        break;
      }
      if (c == 26) {  // Ctrl-Z ends the text
        done_ = true;
        break;
      }
      any = true;
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
      }
      line.push_back(static_cast<char>(c));
    }
    // A last line without its line end still counts; a CR alone before the
    // end is a line end that lost its LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any && !failed_;
  }
  bool Failed() const override { return failed_; }

 private:
  std::FILE* f_;
  bool done_ = false;
  bool failed_ = false;
};

// The lines are kept until Close, which writes them as the whole file
// through the checked writer of the user's files (a named pipe or a
// write-protected file refused; a new file flushed to the disk, then put in
// the old one's place).
class WholeFileOutput : public TextOutput {
 public:
  WholeFileOutput(std::string path, bool crlf) : path_(std::move(path)), eol_(crlf ? "\r\n" : "\n") {}
  ~WholeFileOutput() override { Close(); }

  bool WriteString(std::string_view line) override {
    if (closed_ || failed_) return false;
    bytes_.append(line);
    bytes_.append(eol_);
    return true;
  }
  bool Failed() const override { return failed_; }
  // A full disk may show only at the flush to the disk: errno says why.
  bool Close() override {
    if (closed_) return !failed_;
    closed_ = true;
    common::WriteRequest request;
    request.path = path_;
    request.bytes = bytes_;
    request.what = "the new lines";
    request.replace = true;  // the name the caller chose to write
    const common::WriteOutcome out = common::WriteUserFile(request);
    if (!out.written) {
      failed_ = true;
      errno = out.err != 0 ? out.err : EPERM;
    }
    return !failed_;
  }

 private:
  std::string path_;
  const char* eol_;
  std::string bytes_;
  bool closed_ = false;
  bool failed_ = false;
};

}  // namespace

namespace {
// Opens a file to read without waiting on a named pipe (refused, as a
// device or a socket is): null with errno set on failure.
std::FILE* open_to_read(const std::string& path) {
  int err = 0;
  const int fd = common::OpenUserFileToRead(path, err);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, "rb") : nullptr;
  if (!f && fd >= 0) {
    err = errno;
    ::close(fd);
  }
  errno = err;
  return f;
}
}  // namespace

bool FileUsesCrLf(const std::string& path) {
  std::FILE* f = open_to_read(path);
  if (!f) return false;
  int prev = 0, c;
  bool crlf = false;
  while ((c = std::getc(f)) != EOF) {
    if (c == '\n') {
      crlf = prev == '\r';
      break;
    }
    prev = c;
  }
  std::fclose(f);
  return crlf;
}

namespace {

class LocalFileServices : public FileServices {
 public:
  std::unique_ptr<TextInput> open_read(const std::string& path, bool create,
                                       FileError& cause) override {
    const std::string name = ResolveFileName(path);
    errno = 0;
    std::FILE* f = open_to_read(name);
    if (!f && create && errno == ENOENT) {
      // A missing file is made empty through the checked writer.
      common::WriteRequest request;
      request.path = name;
      request.what = "an empty file";
      const common::WriteOutcome made = common::WriteUserFile(request);
      f = made.written ? open_to_read(name) : nullptr;
      if (!made.written) errno = made.err != 0 ? made.err : EPERM;
    }
    if (!f) {
      cause = common::file_error_from_errno(errno);
      return nullptr;
    }
    cause = FileError::None;
    return std::make_unique<StdioInput>(f);
  }

  std::unique_ptr<TextOutput> open_write(const std::string& path, bool create,
                                         FileError& cause) override {
    // The name as given is the name written (no match ignoring case).
    const std::string name = common::WrittenFileName(path);
    struct stat st {};
    int err = 0;
    if (::stat(name.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) err = EISDIR;
    } else if (errno != ENOENT || !create) {
      err = errno;
    }
    if (err != 0) {
      cause = common::file_write_error_from_errno(err);
      return nullptr;
    }
    cause = FileError::None;
    return std::make_unique<WholeFileOutput>(name, FileUsesCrLf(name));
  }
};

LocalFileServices g_default_files;
FileServices* g_files = &g_default_files;

}  // namespace

std::string ResolveFileName(const std::string& path, const std::string& folder) {
  std::string name = path;
  for (char& c : name)
    if (c == '\\') c = '/';
  if (!name.empty() && name[0] != '/' && !folder.empty())
    name = (fs::path(folder) / name).string();
  // The file the phases open under that name, by their one rule.
  const std::string found = name.empty() ? std::string() : common::resolve_existing(name);
  return found.empty() ? name : found;
}

FileServices* SetFileServices(FileServices* services) {
  FileServices* previous = g_files;
  g_files = services ? services : &g_default_files;
  return previous == &g_default_files ? nullptr : previous;
}

bool OpenFileForRead(MessageOwner owner, const std::string& path,
                     std::unique_ptr<TextInput>& file, bool create) {
  file.reset();
  if (path.empty()) return false;
  FileError cause = FileError::None;
  file = g_files->open_read(path, create, cause);
  if (!file) {
    ReportFileException(owner, cause == FileError::None ? FileError::Generic : cause, path);
    return false;
  }
  return true;
}

bool OpenFileForWrite(MessageOwner owner, const std::string& path,
                      std::unique_ptr<TextOutput>& file, bool create) {
  file.reset();
  if (path.empty()) return false;
  FileError cause = FileError::None;
  file = g_files->open_write(path, create, cause);
  if (!file) {
    ReportFileException(owner, cause == FileError::None ? FileError::Generic : cause, path);
    return false;
  }
  return true;
}

}  // namespace kvq::model
