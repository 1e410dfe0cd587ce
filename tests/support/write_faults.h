// Writes that fail as they do on a full disk or a read-only folder, made by
// the kernel itself for the scope of a test: a file-size limit makes every
// write past it fail ("no room"), and a folder without write permission
// refuses new files. A test run as root loses the capabilities that would
// pass over the permissions while the folder is read-only.
#pragma once

#include <filesystem>

#include <csignal>
#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace kvq_test {

// Every file this process writes can hold at most `bytes` bytes: a write past
// that fails with EFBIG (the signal it would raise is ignored).
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &old_);
    old_signal_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = old_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &old_);
    std::signal(SIGXFSZ, old_signal_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit old_{};
  void (*old_signal_)(int) = SIG_DFL;
};

// The folder and the files in it read-only for this thread, as for a user
// without write permission.
class ReadOnlyFolder {
 public:
  explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
    namespace fs = std::filesystem;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      if (entry.is_regular_file())
        fs::permissions(entry.path(), fs::perms::owner_write | fs::perms::group_write |
                                          fs::perms::others_write,
                        fs::perm_options::remove, ec);
    fs::permissions(folder_, fs::perms::owner_write | fs::perms::group_write |
                                 fs::perms::others_write,
                    fs::perm_options::remove, ec);
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    if (::syscall(SYS_capget, &header_, saved_) != 0) return;
    __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
    lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) |
                              (1u << CAP_FOWNER));
    dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
  }
  ~ReadOnlyFolder() {
    namespace fs = std::filesystem;
    if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    std::error_code ec;
    fs::permissions(folder_, fs::perms::owner_write, fs::perm_options::add, ec);
    for (const auto& entry : fs::directory_iterator(folder_, ec))
      if (entry.is_regular_file())
        fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
  }
  ReadOnlyFolder(const ReadOnlyFolder&) = delete;
  ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

 private:
  std::filesystem::path folder_;
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
  bool dropped_ = false;
};

}  // namespace kvq_test
