// The plot files as the pages read them.  A file is read once and its
// records kept: every graph of a page, and the pages that Next and Prev
// open after it, take the records kept.  A file is read again when it has
// changed on disk since (a new run wrote it; looked at once per page), or
// when the user opens a kind of plot from the main window.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace kvq::plotdata {
class PlotRecords;
}

namespace kvq::plotviewer {

class PlotStore {
 public:
  // Reads a file whole; nothing when it cannot be opened.
  using Reader = std::function<std::optional<plotdata::PlotRecords>(const std::string& path)>;

  PlotStore();
  // For tests: a reader of their own (one that counts, say).
  explicit PlotStore(Reader reader);
  ~PlotStore();
  PlotStore(PlotStore&&) noexcept;
  PlotStore& operator=(PlotStore&&) noexcept;

  // The records of the file at `path`, read now or kept from before; null
  // when the file cannot be read.  The pointer stays valid until the file
  // is read again or forget() is called.
  plotdata::PlotRecords* records(const std::string& path);

  // A new page: the first look at each file from now on checks whether it
  // has changed on disk.
  void new_page();
  // A kind of plot opened anew: every file is read again at its next use.
  void forget();

  // How many times a file was read.
  int reads() const { return reads_; }

 private:
  // What tells a rewritten file from the one read: the file itself (a run
  // writes its plot files anew and puts them in place, so a new file is
  // another file of the folder), its size and the times it was last written
  // and changed; nothing for a file that is not there. A file system that
  // keeps whole seconds gives a file rewritten in the second of the read
  // the same times.
  struct Stamp {
    std::uint64_t dev = 0, ino = 0;
    std::uintmax_t size = 0;
    std::int64_t written_ns = 0, changed_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  static std::optional<Stamp> stamp_of(const std::string& path);

  struct Entry {
    std::unique_ptr<plotdata::PlotRecords> records;  // null: not read
    std::optional<Stamp> stamp;
    bool checked = true;  // looked at on disk since the page began
  };

  Reader reader_;
  std::map<std::string, Entry> files_;
  int reads_ = 0;
};

}  // namespace kvq::plotviewer
