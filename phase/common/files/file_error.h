// The causes of a file error that the front end reports, each with the title
// and the text of its message box. Header only: the desktop's shared platform
// library uses it as well as the command-file model.
#pragma once

#include <cerrno>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

namespace kvq::common {

// Numbered as they always were (0: none).
enum class FileError {
  None = 0,
  Generic,
  FileNotFound,
  BadPath,
  TooManyOpenFiles,
  AccessDenied,
  InvalidFile,
  RemoveCurrentDir,
  DirectoryFull,
  BadSeek,
  HardIO,
  SharingViolation,
  LockViolation,
  DiskFull,
  EndOfFile,
  // The causes of a failed write (the file is left as it was).
  WriteAccessDenied,
  WriteDiskFull,
  WriteFailed,
  // A name that stands for a named pipe, a device or a socket.
  NotAFile,
  // A name longer than the disk takes.
  NameTooLong,
};

// The error value of a name that stands for a named pipe, a device or a
// socket, which the desktop neither reads nor writes (no errno value says
// so); apart from every errno value.
inline constexpr int kErrNotAFile = 0x10000;

// The cause that an errno value stands for (0: None).
inline FileError file_error_from_errno(int err) {
  switch (err) {
    case 0: return FileError::None;
    case ENOENT: return FileError::FileNotFound;
    case kErrNotAFile: return FileError::NotAFile;
    case ENAMETOOLONG: return FileError::NameTooLong;
    case ENOTDIR:
    case EISDIR:
    case ELOOP:
    case EINVAL: return FileError::BadPath;
    case EMFILE:
    case ENFILE: return FileError::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS: return FileError::AccessDenied;
    case EBADF: return FileError::InvalidFile;
    case EBUSY: return FileError::SharingViolation;
    case ENOLCK: return FileError::LockViolation;
    case ENOSPC:
    case EDQUOT: return FileError::DiskFull;
    case ESPIPE: return FileError::BadSeek;
    case EIO: return FileError::HardIO;
    default: return FileError::Generic;
  }
}

// The cause of a failed write: a write refused for want of permission or on
// a read-only disk, and a disk without room, are told as such.
inline FileError file_write_error_from_errno(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY: return FileError::WriteAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return FileError::WriteDiskFull;
    case EIO: return FileError::HardIO;
    case kErrNotAFile:
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case EISDIR:
    case ELOOP:
    case EMFILE:
    case ENFILE: return file_error_from_errno(err);
    default: return FileError::WriteFailed;
  }
}

namespace file_error_detail {

struct Box {
  const char* title;
  const char* text;  // "%s": the file's path
};

// Indexed by cause 1 to 19.
inline constexpr Box kBoxes[] = {
    {"File Open Error", "Error while opening the file:\n\n    \"%s\"\n"},
    {"File Not Found", "The file:\n\n    \"%s\"\n\ncould not be found."},
    {"Invalid File Path", "The file:\n\n    \"%s\"\n\nhas an invalid path."},
    {"Too Many Open Files",
     "The file:\n\n    \"%s\"\n\ncannot be opened because the permitted number of open files "
     "was exceeded."},
    {"Read Access Error", "You do not have read access to the file:\n\n    \"%s\"\n\n"},
    {"Invalid File Handle", "The file:\n\n    \"%s\"\n\nhas an invalid file handle.\n"},
    {"Cannot Remove Current Directory",
     "The current working directory:\n\n    \"%s\"\n\ncannot be removed."},
    {"Directory Full", "There are no more directory entries."},
    {"Bad Seek Pointer", "Error trying to set the file pointer for the file:\n\n    \"%s\"\n\n"},
    {"Hardware Error", "There was a hardware error."},
    {"Sharing Violation", "Sharing violation while trying to open the file:\n\n    \"%s\"\n\n"},
    {"Lock Violation", "Unable to lock the file:\n\n    \"%s\"\n\n"},
    {"Disk Full", "The disk is full."},
    {"End Of File Was Reached", "Error trying to read past the end of the file:\n\n    \"%s\"\n\n"},
    {"Write Access Error",
     "The file:\n\n    \"%s\"\n\ncannot be written: you do not have write access to it or to "
     "its folder, or the disk is read-only.\n\nNothing was written to it."},
    {"Disk Full",
     "There is no space left on the disk for the file:\n\n    \"%s\"\n\nNothing was written "
     "to it."},
    {"File Write Error", "Error while writing the file:\n\n    \"%s\"\n\nNothing was written to it."},
    {"Not A File",
     "The name:\n\n    \"%s\"\n\nstands for a named pipe, a device or a socket, not a file kept "
     "on the disk, so it is neither read nor written."},
    {"File Name Too Long",
     "The file:\n\n    \"%s\"\n\nhas a name longer than its disk allows (most disks take at "
     "most 255 bytes in one name)."},
};

inline const Box* box_of(FileError cause) {
  const int i = static_cast<int>(cause);
  if (i < 1 || i > static_cast<int>(std::size(kBoxes))) return nullptr;
  return &kBoxes[i - 1];
}

}  // namespace file_error_detail

// A cause that shows a box: 1 to 19 (None and any other value show nothing).
inline bool file_error_shown(FileError cause) {
  return file_error_detail::box_of(cause) != nullptr;
}

// The title of a cause's box; empty for a cause that shows none.
inline std::string file_error_title(FileError cause) {
  const file_error_detail::Box* box = file_error_detail::box_of(cause);
  return box ? box->title : "";
}

// The text of a cause's box with the path put in; empty for a cause that
// shows none.
inline std::string file_error_text(FileError cause, std::string_view path) {
  const file_error_detail::Box* box = file_error_detail::box_of(cause);
  if (!box) return {};
  std::string text = box->text;
  if (const std::size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
  return text;
}

// The text of the box of a failed write of errno's value `err`, with the
// system's reason for it ("Function not implemented") at its end.
inline std::string file_write_error_text(int err, std::string_view path) {
  std::string text = file_error_text(file_write_error_from_errno(err), path);
  if (err > 0 && err != kErrNotAFile && !text.empty())
    text += "\n\nThe system's reason: " + std::string(std::strerror(err)) + ".";
  return text;
}

}  // namespace kvq::common
