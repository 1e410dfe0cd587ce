// The unit registry: files reached through fixed unit numbers, one registry
// per run (no globals), as the phase routines address them.
//
// A unit is connected either to a text file (formatted sequential: lines
// written with LF ends, records read as below) or to an unformatted record
// file (record_file.h).  Units 0 and 6 are the console, for output only.
// Every failed open, read or write on a unit takes one path: a message that
// names the file and what failed, to the listing (when connected) and the
// console, then a stop without a stop text.
//
// Text input rules: a record ends at LF, a CR before the LF is dropped, a last
// line without a line end counts, a Ctrl-Z ends the text, a TAB reads as one
// blank.  Bytes are not decoded.
//
// Names: trailing blanks are ignored, "\" and "/" both separate folders, and
// an existing file is found by its exact name first, then as the one file of
// its folder whose name matches ignoring case; a new file gets the spelling
// given.  A file already connected to another unit is shared: both unit
// numbers then reach one connection with one position.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/buffered_file.h"
#include "common/text/layout.h"
#include "common/files/record_file.h"

namespace kvq::common {

// How far apart a live listing, and the console's held lines, reach their
// files at the most while lines come.
inline constexpr std::chrono::milliseconds kLiveFlush{100};

// A unit that formatted writes go to: its open line and where lines end up.
class OutUnit : public LineSink {
 public:
  RecordLine line;
  // Ends a line that a write left open, as closing or positioning the unit does.
  void end_open_line();
  // Whole lines, each ended by '\n', as put_line puts them one by one.
  virtual void put_lines(std::string_view text);
};

// The console: each line is written out as it is put (a pipe, the front
// end's run window, shows it at once), but while a Hold lives, as when the
// scores of many examinees are listed, lines are written out together, a
// tenth of a second apart, and the rest when the last Hold ends (or at any
// flush: before a stop's message, at the end of the run).
class ConsoleOut final : public OutUnit {
 public:
  explicit ConsoleOut(std::ostream& os) : os_(os) {}
  void put_line(std::string_view text) override;
  void flush();

  class Hold {
   public:
    explicit Hold(ConsoleOut& console) : console_(console) { ++console_.holds_; }
    ~Hold() {
      if (--console_.holds_ == 0) console_.flush();
    }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    ConsoleOut& console_;
  };

 private:
  std::ostream& os_;
  int holds_ = 0;
  std::chrono::steady_clock::time_point flushed_{};
};

class TextUnit final : public OutUnit, public RecordSource {
 public:
  TextUnit(std::string path, How how, FaultHandler on_fault, bool staged = false,
           std::string through = {})
      : file_(std::move(path), how, std::move(on_fault), staged, std::move(through)) {}

  const std::string& path() const { return file_.path(); }
  FileId id() const { return file_.id(); }
  // The next record without its line end; false at the end of the text.
  bool next_record(std::string& rec) override;
  void put_line(std::string_view text) override;
  // In one write to the file.
  void put_lines(std::string_view text) override;
  void rewind();
  // Where reading stands, and back there: records read ahead are read again.
  struct Place {
    std::int64_t at = 0;
    std::int64_t record = 0;
    bool ended = false;
  };
  Place place() const { return {file_.tell(), record_, ended_}; }
  void return_to(const Place& p);
  // Back to the start of the record before the position (the record last
  // read, or last written), so that it is read again.
  void backspace();
  void flush() { file_.flush(); }
  void close(bool remove);
  BufferedFile& file() { return file_; }
  // A live unit (the listing) reaches its file as the run goes: what was
  // written is flushed when a line ends a tenth of a second after the last
  // flush, so that a run killed on the way leaves what it had written.
  void set_live(bool live) { live_ = live; }

 private:
  void before_write();
  void after_write();

  BufferedFile file_;
  bool live_ = false;
  std::chrono::steady_clock::time_point flushed_{};
  bool ended_ = false;  // a Ctrl-Z was met
  std::int64_t record_ = 0;  // records read since the start, for messages
};

class Units {
 public:
  explicit Units(std::ostream& console);
  ~Units();
  Units(const Units&) = delete;
  Units& operator=(const Units&) = delete;

  // From here on every output is a result file, written under a new name
  // and put in place when its unit is closed (staged_files.h), but the
  // files named here (the listings, the scratch files, the interface
  // file), which are written where they stand.  Outputs left open when the
  // registry goes (a stop) are dropped: the files at their names stay.
  void stage_outputs(std::span<const std::string> in_place);
  // A result file whose name is a symbolic link is written through it (its
  // new file made beside the link's final target and renamed onto it, the
  // link kept), as the desktop's writer of the user's files does, when that
  // target is a regular file that this run neither reads nor writes under
  // another name: not a file the run connected so far, nor one of `names`
  // (the command file, the files it names, the listings, the scratch files,
  // the plot files), nor a file reached by a hard link.  Any other link at
  // an output's name is replaced by a file of its own, and the console says
  // so.  Without this call no link is written through.
  void write_links_through(std::vector<std::string> names);
  // A name the run makes for itself and removes (a master or calibration
  // data file that no command names): as the names the programs own
  // (owned_names.h), never written through a link; a link there becomes a
  // file of its own, and what it reached keeps its bytes.
  void own_name(std::string_view name);

  // Connects `unit` to the file `name` (a unit already connected is closed
  // first and kept).  A failure takes the failure path.
  void open_text(int unit, std::string_view name, How how);
  void open_records(int unit, std::string_view name, How how);
  // An interface or scratch file that one phase leaves for another: its
  // records carry their sums (record_file.h).
  void open_records(int unit, std::string_view name, How how, Seal seal);
  // A result file that a later phase writes, named now: takes the failure
  // path, as its open would, when the name cannot take a file (a folder, a
  // pipe, a file the user may not write, a folder that takes no new file).
  // Nothing is made or changed.
  void check_writable(int unit, std::string_view name);
  // When the file exists: connects it to `unit` and closes it with deletion.
  void delete_file(int unit, std::string_view name);
  // Closes the unit, deleting its file when `remove`; nothing when not connected.
  void close(int unit, bool remove = false);
  void close_all();
  // Writes out what every unit holds; a failure takes the failure path.
  void flush_all();
  // Puts every result file in place as it stands, its unit kept connected
  // (see BufferedFile::put_in_place_now): before a phase tells the next one,
  // through the interface file, that its results are there.
  void put_results_in_place();
  // The same for the result file of `unit` alone (nothing when the unit is
  // not connected or its file is not staged).
  void put_result_in_place(int unit);

  bool connected(int unit) const;
  bool is_text(int unit) const;
  // The name the unit was connected with, as given.
  std::string_view name(int unit) const;

  // Formatted output to a unit: 0 and 6 give the console.
  OutUnit& out(int unit);
  TextUnit& text(int unit);
  RecordFile& records(int unit);
  ConsoleOut& console() { return console_; }

  void rewind(int unit);
  void backspace(int unit);

  // The listing unit (0 before the listing exists); it is made live.
  void set_listing(int unit);
  int listing() const { return listing_; }
  // The listing's output unit, or null while it is not connected.
  OutUnit* listing_out();

  // A text line to the listing (when connected) and then the console.
  void report_line(std::string_view text);

  // The one failure path: message, then a stop (PhaseStop without text).
  // For Fault::Damaged, Fault::Short and Fault::TooLong `err` is the record at fault
  // (from 1; 0: not known).
  [[noreturn]] void fail(int unit, Fault what, int err = 0);
  [[noreturn]] void fail_name(int unit, std::string_view name, Fault what, int err = 0);
  // A count, length or index read from a file that a phase wrote lies
  // outside its limits: the file is named as damaged, with `what` (its
  // field and value), by the same path.
  [[noreturn]] void fail_damaged(int unit, std::string_view what);

  // Reads the next record of a record unit and hands it to `take`; false at
  // the end of the file.  A damaged record, or a read list longer than the
  // record, takes the failure path.
  template <class F>
  bool read(int unit, F&& take) {
    Conn& c = conn_records(unit);
    RecStatus st = c.records->read(c.in);
    if (st == RecStatus::End) return false;
    if (st == RecStatus::Damaged) fail(unit, Fault::Damaged, damaged_record(c));
    take(c.in);
    if (!c.in.ok()) fail(unit, Fault::Short, static_cast<int>(c.records->position()));
    return true;
  }
  // Builds one record with `put` and writes it to a record unit.
  template <class F>
  void write(int unit, F&& put) {
    Conn& c = conn_records(unit);
    c.out.clear();
    put(c.out);
    c.records->write(c.out);
  }
  // Skips the next record; false at the end of the file.
  bool skip(int unit);

 private:
  struct Conn {
    std::string name;  // as given
    std::string key;   // the resolved path, for telling one name from two
    std::shared_ptr<TextUnit> text;
    std::shared_ptr<RecordFile> records;
    RecordIn in;
    RecordOut out;
  };
  // A file this run connected, kept after its unit is closed: an output
  // never reaches a file the run reads under another name, nor the other way.
  struct Seen {
    std::string name, path, key;
    FileId id;
    bool output = false;
  };
  void open(int unit, std::string_view name, How how, bool text);
  // The final target of the symbolic link `path` (the name of key `key`)
  // when a result file may be written through it (write_links_through),
  // else empty.
  std::string target_written_through(const std::string& path, const std::string& key) const;
  void check_not_input_and_output(int unit, const Seen& now);
  bool never_through(const std::string& path, const std::string& key) const;
  Conn* find(int unit);
  const Conn* find(int unit) const;
  Conn& conn_records(int unit);
  static int damaged_record(const Conn& c);
  FaultHandler handler(int unit, std::string name);
  [[noreturn]] void report_and_stop(int unit, std::span<const std::string> lines);
  // A stop: the result files not put in place are dropped with their new
  // files (which frees the room a message to the listing needs on a full
  // disk); gives the lines that name them (staged_files.h).
  std::vector<std::string> drop_results();
  // Those lines, to the console (the listing ends with the stop's reason).
  void tell_dropped(const std::vector<std::string>& lines);

  ConsoleOut console_;
  bool staging_ = false;
  std::vector<std::string> in_place_;  // keys of the outputs written in place
  bool through_ = false;  // see write_links_through
  std::vector<std::string> kept_off_;  // the names given there
  std::vector<std::string> own_keys_;  // see own_name
  std::map<int, Conn> units_;
  std::vector<Seen> seen_;
  int listing_ = 0;
  bool failing_ = false;
};

}  // namespace kvq::common
