/*
 * Saves the state of the files a run may overwrite, so that a stopped run can be undone.
 * KeepRunFiles moves or copies the regular files aside under the kKeep suffix and writes a list
 * beside the command file. That list is what links it to the later step: PutBackRunFiles reads it
 * to restore or remove files, DropRunFiles reads it to delete the kept ones, and both delete it at
 * the end. RunFiles works out the candidates from the command file's name and its parsed
 * definition, and DescribePutBack turns the report into text for the user.
 */
#include "model/run_keep.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>

#include "common/files/owned_names.h"
#include "common/files/run_names.h"
#include "common/files/user_file.h"
#include "model/job_files.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"

namespace kvq::model {

namespace fs = std::filesystem;

namespace {

// Appended to the full path, so a kept file lies in the folder of its original and a plain rename
// brings it back.
constexpr const char* kKeep = ".kvq-keep";

// The last phase that writes each >SAVE file, by its entry (CCmdSave::Entry).
constexpr int kSavedLastPhase[CCmdSave::kEntries] = {1, 1, 3, 3, 2, 3, 2, 2, 1, 2, 2, 2};

// How a file stood before the run, in the list beside the command file.
enum class Mode : char {
  Moved = 'M',   // set aside whole as NAME.kvq-keep
  Copied = 'C',  // copied to NAME.kvq-keep
  Absent = 'A',  // not there: the run's file goes
  Left = 'S',    // no file kept on the disk (a folder, a pipe): left as it is
};

// One line of the list. Size, inode and time are filled for regular files and stay zero otherwise;
// listing is the number of the phase whose listing this is, or 0.
struct Entry {
  Mode mode = Mode::Left;
  int listing = 0;
  std::uint64_t size = 0, ino = 0;
  std::int64_t mtime_ns = 0;
  std::string path;
};

std::string reason(int err) { return std::strerror(err); }

// Compares inode, size and nanosecond time without reading the contents. This serves copied
// entries, whose original stayed in place: three equal values are taken to mean that the run left
// it alone.
bool same_as_kept(const Entry& e) {
  struct stat st {};
  if (::lstat(e.path.c_str(), &st) != 0) return false;
  return S_ISREG(st.st_mode) && std::uint64_t(st.st_size) == e.size && std::uint64_t(st.st_ino) == e.ino &&
         std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec == e.mtime_ns;
}

// Copies `from` to a new file `to`, with its mode and times; false with
// errno's value in `err` (the new file removed).
bool copy_whole(const std::string& from, const std::string& to, int& err) {
  // O_NONBLOCK keeps the open from hanging should the path be a pipe; the fstat below then turns
  // it down.
  const int in = ::open(from.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) {
    err = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    err = errno ? errno : EINVAL;
    ::close(in);
    return false;
  }
  // O_EXCL makes an existing target an error, so the caller unlinks a stale copy first. The copy
  // stays private (0600) until its contents are complete.
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) {
    err = errno;
    ::close(in);
    return false;
  }
  bool ok = true;
  char buf[1 << 16];
  for (;;) {
    const ssize_t n = ::read(in, buf, sizeof buf);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ok = false;
      break;
    }
    // write may take fewer bytes than asked: with n = 65536 and a first write of 40000, the next
    // one starts at buf + 40000 with 25536 left.
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(out, buf + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        err = errno;
        ok = false;
        break;
      }
      done += w;
    }
    if (!ok) break;
  }
  // EINVAL and EROFS say that the target cannot be synced, which does not spoil the copy; other
  // errors do.
  if (ok && ::fsync(out) != 0 && errno != EINVAL && errno != EROFS) {
    err = errno;
    ok = false;
  }
  if (ok) {
    (void)::fchmod(out, st.st_mode & 07777);  // a folder that sets no mode keeps its own
    // Set after the last write, which would change the modification time again.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    (void)::futimens(out, times);
  }
  // close can report a delayed write error; an earlier error already in err is not overwritten.
  if (::close(out) != 0 && ok) {
    err = errno;
    ok = false;
  }
  ::close(in);
  if (!ok) ::unlink(to.c_str());
  return ok;
}

// lstat does not follow links, so a symbolic link is not regular here even when its target is.
bool is_regular(const std::string& path, struct stat* out = nullptr) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (out) *out = st;
  return true;
}

// The copy of a run killed outright comes back where its file is empty or
// gone (the run had emptied it or set it aside), and goes where the file
// holds something (written since).
void settle_leftover(const std::string& path) {
  const std::string keep = path + kKeep;
  if (!is_regular(keep)) return;
  struct stat st {};
  const bool there = ::lstat(path.c_str(), &st) == 0;
  if (!there || (S_ISREG(st.st_mode) && st.st_size == 0)) {
    if (::rename(keep.c_str(), path.c_str()) == 0) return;
  }
  ::unlink(keep.c_str());
}

// A list that cannot be read gives no entries, which leaves the callers nothing to do; a line that
// does not parse is skipped.
std::vector<Entry> read_list(const std::string& list) {
  std::vector<Entry> entries;
  std::string text;
  if (int err = 0; !common::ReadFileBytes(list, text, err)) return entries;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    Entry e;
    char mode = 0;
    int consumed = 0;
    unsigned long long size = 0, ino = 0;
    long long mtime = 0;
    // %n is not counted in the result, hence 5. For "C 1 120 77 5000 /a/b" consumed becomes 16,
    // and the path is the rest of the line, blanks included.
    if (std::sscanf(line.c_str(), "%c %d %llu %llu %lld %n", &mode, &e.listing, &size, &ino, &mtime,
                    &consumed) < 5 ||
        consumed <= 0)
      continue;
    e.mode = static_cast<Mode>(mode);
    e.size = size;
    e.ino = ino;
    e.mtime_ns = mtime;
    e.path = line.substr(static_cast<std::size_t>(consumed));
    if (!e.path.empty()) entries.push_back(e);
  }
  return entries;
}

bool write_list(const std::string& list, const std::vector<Entry>& entries, int& err) {
  std::string text;
  for (const Entry& e : entries) {
    // The longest head is 77 characters (11 for the int, 20 for each of the three long numbers,
    // the letter and five blanks) and its terminator.
    char head[96];
    std::snprintf(head, sizeof head, "%c %d %llu %llu %lld ", static_cast<char>(e.mode), e.listing,
                  static_cast<unsigned long long>(e.size), static_cast<unsigned long long>(e.ino),
                  static_cast<long long>(e.mtime_ns));
    text += head + e.path + "\n";
  }
  ::unlink(list.c_str());
  const int fd = ::open(list.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    err = errno;
    return false;
  }
  bool ok = true;
  for (std::size_t done = 0; done < text.size();) {
    const ssize_t w = ::write(fd, text.data() + done, text.size() - done);
    if (w < 0) {
      if (errno == EINTR) continue;
      err = errno;
      ok = false;
      break;
    }
    done += static_cast<std::size_t>(w);
  }
  if (::close(fd) != 0 && ok) {
    err = errno;
    ok = false;
  }
  if (!ok) ::unlink(list.c_str());
  return ok;
}

// Undoes a keep that could not be finished.
void undo(const std::vector<Entry>& kept) {
  // The file that failed is not in the vector yet: its rename did not happen, or copy_whole
  // removed the partial copy. Absent and Left entries put nothing on the disk.
  for (const Entry& e : kept) {
    const std::string keep = e.path + kKeep;
    if (e.mode == Mode::Moved) ::rename(keep.c_str(), e.path.c_str());
    else if (e.mode == Mode::Copied) ::unlink(keep.c_str());
  }
}

// With folder "/w/job/", "/w/job/a.lst" is shown as "a.lst"; a path outside the folder stays
// whole.
std::string shown(const std::string& path, const std::string& folder) {
  if (!folder.empty() && path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0)
    return path.substr(folder.size());
  return path;
}

std::string joined(const std::vector<std::string>& names, const std::string& folder) {
  std::string out;
  for (const std::string& n : names) out += (out.empty() ? "" : ", ") + shown(n, folder);
  return out;
}

}  // namespace

std::vector<RunFile> RunFiles(const CKVQDef& def, const std::string& command_file) {
  std::vector<RunFile> files;
  if (command_file.empty()) return files;
  const std::string folder = JobFolder(command_file);
  const fs::path cmd(command_file);
  const common::RunFileNames names = common::form_run_names((cmd.parent_path() / cmd.stem()).string());
  std::set<std::string> seen;
  // The first add of a path wins with its phase, listing number and flag, so the order of the
  // calls below matters: a listing that >SAVE names too remains a listing.
  auto add = [&](const std::string& path, int last, int listing, bool anew) {
    if (path.empty() || !seen.insert(path).second) return;
    files.push_back({path, last, listing, anew});
  };
  // A file the phases read or write by a name of the command file: the
  // one they find, and the one of the very name given.
  auto add_named = [&](const std::string& name, int last) {
    if (name.empty()) return;
    add(ResolveFileName(name, folder), last, 0, false);
    add(common::WrittenFileName(name, folder), last, 0, false);
  };
  add(names.PH1NAME, 1, 1, true);
  add(names.PH2NAME, 2, 2, true);
  add(names.PH3NAME, 3, 3, true);
  for (std::string_view plot : common::kPlotFileNames) add(folder + std::string(plot), 3, 0, true);
  for (const std::string& scratch : names.scratch) add(scratch, 3, 0, false);
  // The files phase 1 makes when the command file names none, removed at
  // the job's end.
  for (const char* made : {"mf.dat", "cf.dat", "IF.DAT"}) add_named(made, 3);
  for (int i = 0; i < CCmdSave::kEntries; ++i) {
    const auto e = static_cast<std::size_t>(i);
    if (def.cmdSave.arrSaved[e]) add_named(def.cmdSave.arrName[e], kSavedLastPhase[i]);
  }
  return files;
}

// The results of reading and parsing are ignored: with empty text the definition stays as
// constructed, and the files named after the command file are still returned.
std::vector<RunFile> RunFilesOnDisk(const std::string& command_file) {
  std::string text;
  int err = 0;
  (void)common::ReadFileBytes(command_file, text, err);
  ScopedMessageRecorder quiet;
  CKVQDef def;
  def.SetFolder(JobFolder(command_file));
  def.SetFileName(fs::path(command_file).filename().string());
  if (!text.empty()) (void)def.Parse(text);
  return RunFiles(def, command_file);
}

std::string RunKeepList(const std::string& command_file) { return command_file + kKeep; }

bool KeepRunFiles(const std::string& command_file, int first, std::string& error) {
  return KeepRunFiles(command_file, first, RunFilesOnDisk(command_file), error);
}

// Must run before the first phase writes anything. Files whose last writer comes before phase
// `first` are not kept: with first = 2, one last written by phase 1 is passed over.
bool KeepRunFiles(const std::string& command_file, int first, const std::vector<RunFile>& files,
                  std::string& error) {
  const std::string list = RunKeepList(command_file);
  // What a run killed outright left kept comes back first.
  for (const Entry& e : read_list(list))
    if (e.mode == Mode::Moved || e.mode == Mode::Copied) settle_leftover(e.path);
  ::unlink(list.c_str());
  std::vector<Entry> kept;
  std::set<std::string> seen;
  for (const RunFile& f : files) {
    // A link is kept, and put back, at its target: the phases write through it.
    std::string path = f.path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::weakly_canonical(path, ec);
      if (!ec) path = target.string();
    }
    // The list holds one path a line, so a newline in a name would break it. Duplicates are tested
    // after links are resolved, since a second entry for one target could find its kept file
    // already used at the put back.
    if (path.find('\n') != std::string::npos || !seen.insert(path).second) continue;
    // Done before the phase test and without the old list, so it also settles what a run left when
    // it was killed before its list was written.
    settle_leftover(path);
    if (f.last_phase < first) continue;
    Entry e;
    e.path = path;
    e.listing = f.listing;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      // Only ENOENT proves absence. Taking another error for Absent would let the put back delete
      // a file that was there before the run.
      e.mode = errno == ENOENT ? Mode::Absent : Mode::Left;
    } else if (!S_ISREG(st.st_mode)) {
      e.mode = Mode::Left;
    } else {
      e.size = std::uint64_t(st.st_size);
      e.ino = std::uint64_t(st.st_ino);
      e.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      const std::string keep = path + kKeep;
      ::unlink(keep.c_str());
      int err = 0;
      // A rename takes the file from its place, so it is limited to runs from phase 1 and files
      // made anew; elsewhere the original stays where a phase can still read it.
      if (first == 1 && f.made_anew) {
        e.mode = Mode::Moved;
        if (::rename(path.c_str(), keep.c_str()) != 0) err = errno;
      } else {
        e.mode = Mode::Copied;
        if (!copy_whole(path, keep, err) && err == 0) err = EIO;
      }
      if (err != 0) {
        undo(kept);
        error = "The run cannot keep a copy of " + path + ", which it replaces: " + reason(err) +
                ".";
        return false;
      }
    }
    kept.push_back(e);
  }
  int err = 0;
  if (!write_list(list, kept, err)) {
    undo(kept);
    error = "The run cannot write the list of the files it keeps, " + list + ": " + reason(err) + ".";
    return false;
  }
  return true;
}

// With stopped = 2 and signal false, a new, non-empty listing of phase 2 stays and its kept file
// goes; with signal true it is put back like the others. A second call finds no list and returns
// an empty report.
PutBackReport PutBackRunFiles(const std::string& command_file, int stopped, bool signal) {
  PutBackReport report;
  const std::string list = RunKeepList(command_file);
  const std::vector<Entry> entries = read_list(list);
  for (const Entry& e : entries) {
    const std::string keep = e.path + kKeep;
    struct stat st {};
    // Taken before the renames below, so it tells whether the path held something when the run
    // stopped.
    const bool there = ::lstat(e.path.c_str(), &st) == 0;
    // The listing of the phase that stopped by itself tells why, when it
    // wrote one.
    if (e.listing != 0 && e.listing == stopped && !signal && there && S_ISREG(st.st_mode) &&
        st.st_size > 0 && !(e.mode == Mode::Copied && same_as_kept(e))) {
      report.stop_listing = e.path;
      ::unlink(keep.c_str());
      continue;
    }
    switch (e.mode) {
      case Mode::Moved:
      case Mode::Copied: {
        // An untouched original keeps its place and is not reported; just its copy goes.
        if (e.mode == Mode::Copied && same_as_kept(e)) {
          ::unlink(keep.c_str());
          break;
        }
        // The rename replaces the run's file in one step, with no moment at which the path is
        // missing.
        if (::rename(keep.c_str(), e.path.c_str()) != 0) {
          report.failed.push_back(e.path + ": " + reason(errno));
          break;
        }
        // A file set aside and not made again meanwhile was no change to tell.
        if (there) report.put_back.push_back(e.path);
        // Reached when the stopped phase's listing was not spared above, so the listing now in
        // place is the earlier one.
        if (e.listing != 0 && e.listing == stopped) report.own_listing_put_back = true;
        break;
      }
      case Mode::Absent:
        // A folder that has appeared under the name stays, and so is not reported as removed.
        if (there && !S_ISDIR(st.st_mode)) {
          if (::unlink(e.path.c_str()) == 0) report.removed.push_back(e.path);
          else report.failed.push_back(e.path + ": " + reason(errno));
        }
        break;
      case Mode::Left: break;
    }
  }
  ::unlink(list.c_str());
  return report;
}

// For a run whose results stay: the kept files go, the run's own are not touched, and a later put
// back has nothing to restore.
void DropRunFiles(const std::string& command_file) {
  const std::string list = RunKeepList(command_file);
  for (const Entry& e : read_list(list))
    if (e.mode == Mode::Moved || e.mode == Mode::Copied) ::unlink((e.path + kKeep).c_str());
  ::unlink(list.c_str());
}

// An empty report gives an empty string. own_listing_put_back is not put into words here; a caller
// that needs it reads the report.
std::string DescribePutBack(const PutBackReport& report, const std::string& command_file,
                            bool with_listing) {
  const std::string folder = JobFolder(command_file);
  std::string text;
  if (!report.put_back.empty() || !report.removed.empty())
    text += "The job's files are as the last complete run left them.\n";
  if (!report.put_back.empty())
    text += "Put back as they were before this run: " + joined(report.put_back, folder) + ".\n";
  if (!report.removed.empty())
    text += "Removed, made by this run: " + joined(report.removed, folder) + ".\n";
  if (with_listing && !report.stop_listing.empty())
    text += "The listing " + shown(report.stop_listing, folder) +
            " is this run's: it tells why the run stopped.\n";
  if (!report.failed.empty()) {
    text += "Not put back (the earlier file stays beside it as NAME.kvq-keep):\n";
    // Each entry is a path followed by its reason, so shown can still cut the folder from its
    // front.
    for (const std::string& f : report.failed) text += "    " + shown(f, folder) + "\n";
  }
  return text;
}

}  // namespace kvq::model
