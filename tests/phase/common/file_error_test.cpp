// The causes of file errors: what an errno value stands for, and the title and
// text of each cause's box.
#include <gtest/gtest.h>

#include <cerrno>
#include <utility>

#include "common/files/file_error.h"

namespace kvq::common {
namespace {

TEST(FileErrorTest, ErrnoValues) {
  const std::pair<int, FileError> cases[] = {
      {0, FileError::None},
      {ENOENT, FileError::FileNotFound},
      {ENOTDIR, FileError::BadPath},
      {ENAMETOOLONG, FileError::NameTooLong},
      {kErrNotAFile, FileError::NotAFile},
      {EMFILE, FileError::TooManyOpenFiles},
      {EACCES, FileError::AccessDenied},
      {EROFS, FileError::AccessDenied},
      {EBADF, FileError::InvalidFile},
      {EBUSY, FileError::SharingViolation},
      {ENOLCK, FileError::LockViolation},
      {ENOSPC, FileError::DiskFull},
      {EDQUOT, FileError::DiskFull},
      {ESPIPE, FileError::BadSeek},
      {EIO, FileError::HardIO},
      {EEXIST, FileError::Generic},
  };
  for (const auto& [err, cause] : cases) EXPECT_EQ(file_error_from_errno(err), cause) << err;
}

// A failed write names its cause: no permission (or a read-only disk) and no
// room are never told as a read error.
TEST(FileErrorTest, WriteCauses) {
  const std::pair<int, FileError> cases[] = {
      {EACCES, FileError::WriteAccessDenied}, {EROFS, FileError::WriteAccessDenied},
      {EPERM, FileError::WriteAccessDenied},  {ENOSPC, FileError::WriteDiskFull},
      {EDQUOT, FileError::WriteDiskFull},     {EFBIG, FileError::WriteDiskFull},
      {EIO, FileError::HardIO},               {ENOENT, FileError::FileNotFound},
      {EXDEV, FileError::WriteFailed},       {kErrNotAFile, FileError::NotAFile},
      {ENAMETOOLONG, FileError::NameTooLong},
  };
  for (const auto& [err, cause] : cases) EXPECT_EQ(file_write_error_from_errno(err), cause) << err;
  EXPECT_EQ(file_error_title(FileError::WriteAccessDenied), "Write Access Error");
  EXPECT_EQ(file_error_text(FileError::WriteDiskFull, "/a/b"),
            "There is no space left on the disk for the file:\n\n    \"/a/b\"\n\nNothing was "
            "written to it.");
}

TEST(FileErrorTest, TitlesAndTexts) {
  EXPECT_EQ(file_error_title(FileError::BadPath), "Invalid File Path");
  EXPECT_EQ(file_error_text(FileError::BadPath, "/a/%s.KVQ"),
            "The file:\n\n    \"/a/%s.KVQ\"\n\nhas an invalid path.");
  EXPECT_EQ(file_error_title(FileError::EndOfFile), "End Of File Was Reached");
  EXPECT_EQ(file_error_text(FileError::DiskFull, "/a/b"), "The disk is full.");
  // Causes 1 to 19 show a box; none and any other value none.
  for (int i = 1; i <= 19; ++i) {
    EXPECT_TRUE(file_error_shown(static_cast<FileError>(i))) << i;
    EXPECT_FALSE(file_error_title(static_cast<FileError>(i)).empty()) << i;
  }
  for (int i : {0, 20, -1}) {
    EXPECT_FALSE(file_error_shown(static_cast<FileError>(i))) << i;
    EXPECT_EQ(file_error_title(static_cast<FileError>(i)), "");
    EXPECT_EQ(file_error_text(static_cast<FileError>(i), "p"), "");
  }
}

// Every box reads as plain English: no word run together, none misspelt,
// each sentence that ends ends with its stop.
TEST(FileErrorTest, TextsAreSpeltRight) {
  const char* wrong[] = {"Invaid", "consist of", "permittednumber", "cannot be open ",
                         "directory entry.", "while try ", "reach pass", "file \n"};
  for (int i = 1; i <= 19; ++i) {
    const auto cause = static_cast<FileError>(i);
    const std::string text = file_error_title(cause) + "|" + file_error_text(cause, "p");
    for (const char* w : wrong) EXPECT_EQ(text.find(w), std::string::npos) << i << ": " << text;
  }
  EXPECT_EQ(file_error_text(FileError::TooManyOpenFiles, "p"),
            "The file:\n\n    \"p\"\n\ncannot be opened because the permitted number of open files "
            "was exceeded.");
  EXPECT_EQ(file_error_title(FileError::NotAFile), "Not A File");
  EXPECT_EQ(file_error_title(FileError::NameTooLong), "File Name Too Long");
}

}  // namespace
}  // namespace kvq::common
