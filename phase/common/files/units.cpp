#include "common/files/units.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <limits>
#include <set>
#include <system_error>

#include "common/files/file_names.h"
#include "common/files/owned_names.h"
#include "common/files/staged_files.h"
#include "common/text/stop.h"
#include "common/files/user_file.h"

namespace kvq::common {

// ---- output units ---------------------------------------------------------

void OutUnit::end_open_line() {
  if (!line.open && line.high == 0) return;
  std::string text = line.buf.substr(0, static_cast<std::size_t>(line.high));
  line.buf.clear();
  line.pos = line.high = 0;
  line.open = false;
  put_line(text);
}

void OutUnit::put_lines(std::string_view text) {
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    put_line(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
}

void ConsoleOut::put_line(std::string_view text) {
  os_.write(text.data(), static_cast<std::streamsize>(text.size()));
  os_.put('\n');
  // Each line reaches a pipe as it is printed (the front end's run window
  // shows the console), not when a buffer fills; held lines a tenth of a
  // second apart at the latest.
  if (holds_ == 0 || std::chrono::steady_clock::now() - flushed_ >= kLiveFlush) flush();
}

void ConsoleOut::flush() {
  os_.flush();
  flushed_ = std::chrono::steady_clock::now();
}

// ---- text units -----------------------------------------------------------

bool TextUnit::next_record(std::string& rec) {
  rec.clear();
  bool too_long = false;
  if (ended_ || !file_.read_line(rec, &too_long)) return false;
  ++record_;
  if (too_long) {
    rec.clear();
    // The record's number goes with the fault in place of a system error.
    file_.fault(Fault::TooLong, static_cast<int>(std::min<std::int64_t>(record_, INT32_MAX)));
  }
  if (std::size_t z = rec.find('\x1a'); z != std::string::npos) {
    // Ctrl-Z ends the text: what stands before it on its line still counts.
    ended_ = true;
    rec.resize(z);
    if (rec.empty()) return false;
  }
  if (!rec.empty() && rec.back() == '\r') rec.pop_back();
  if (rec.find('\t') != std::string::npos) std::replace(rec.begin(), rec.end(), '\t', ' ');
  return true;
}

void TextUnit::before_write() {
  if (!file_.writing() && file_.tell() > 0) {
    // Writing after a last line read without its line end: end that line first.
    char c = 0;
    if (file_.read_at(file_.tell() - 1, &c, 1) == 1 && c != '\n') file_.write("\n", 1);
  }
}

void TextUnit::after_write() {
  if (live_) {
    const auto now = std::chrono::steady_clock::now();
    if (now - flushed_ >= kLiveFlush) {
      file_.flush();
      flushed_ = now;
    }
  }
}

void TextUnit::put_line(std::string_view text) {
  before_write();
  file_.write(text.data(), text.size());
  file_.write("\n", 1);
  after_write();
}

void TextUnit::put_lines(std::string_view text) {
  if (text.empty()) return;
  before_write();
  file_.write(text.data(), text.size());
  after_write();
}

void TextUnit::rewind() {
  end_open_line();
  file_.seek(0);
  ended_ = false;
  record_ = 0;
}

void TextUnit::return_to(const Place& p) {
  end_open_line();
  file_.seek(p.at);
  record_ = p.record;
  ended_ = p.ended;
}

void TextUnit::backspace() {
  end_open_line();
  std::int64_t pos = file_.tell();
  if (pos == 0) return;
  // The record before the position ends with the LF just before it (or
  // without one, at the end of the file); it starts after the LF before that.
  char c = 0;
  std::int64_t end = pos;
  if (file_.read_at(pos - 1, &c, 1) == 1 && c == '\n') end = pos - 1;
  std::int64_t start = 0;
  char chunk[4096];
  for (std::int64_t hi = end; hi > 0 && start == 0;) {
    std::int64_t lo = hi > static_cast<std::int64_t>(sizeof chunk) ? hi - sizeof chunk : 0;
    std::size_t n = file_.read_at(lo, chunk, static_cast<std::size_t>(hi - lo));
    for (std::size_t i = n; i-- > 0;) {
      if (chunk[i] == '\n') {
        start = lo + static_cast<std::int64_t>(i) + 1;
        break;
      }
    }
    hi = lo;
  }
  file_.seek(start);
  ended_ = false;
  if (record_ > 0) --record_;
}

void TextUnit::close(bool remove) {
  if (!remove) end_open_line();
  file_.close(remove);
}

// ---- the registry ---------------------------------------------------------

Units::Units(std::ostream& console) : console_(console) {}

Units::~Units() {
  for (auto& [unit, c] : units_) {
    try {
      if (c.text) c.text->end_open_line();
    } catch (...) {
    }
  }
  units_.clear();  // files flush and close as their last owner goes
  console_.flush();
}

Units::Conn* Units::find(int unit) {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

const Units::Conn* Units::find(int unit) const {
  auto it = units_.find(unit);
  return it == units_.end() ? nullptr : &it->second;
}

bool Units::connected(int unit) const { return find(unit) != nullptr; }

bool Units::is_text(int unit) const {
  const Conn* c = find(unit);
  return c && c->text;
}

std::string_view Units::name(int unit) const {
  const Conn* c = find(unit);
  return c ? std::string_view(c->name) : std::string_view();
}

FaultHandler Units::handler(int unit, std::string name) {
  return [this, unit, name = std::move(name)](Fault f, int err) { fail_name(unit, name, f, err); };
}

namespace {
// The name's folder resolved, the last part as the folder lists it: a link
// at the name is a name of its own (what it reaches is told apart by FileId).
std::string same_file_key(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(listed_spelling(path), ec);
  if (ec) return path;
  auto folder = std::filesystem::weakly_canonical(abs.parent_path(), ec);
  return ec ? abs.string() : (folder / abs.filename()).string();
}

bool still_the_file(const std::string& path, const FileId& id) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 &&
         FileId{static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino)} == id;
}
}  // namespace

void Units::check_not_input_and_output(int unit, const Seen& now) {
  for (const Seen& s : seen_) {
    if (s.key == now.key || !(s.id == now.id) || (!s.output && !now.output)) continue;
    // A record of a file since replaced or deleted may share an inode number
    // with a new one: only a name that still reaches the file counts.
    if (!still_the_file(s.path, s.id)) continue;
    const Seen& out = now.output ? now : s;
    const Seen& in = now.output ? s : now;
    const std::string lines[3] = {
        "", " ***** FILE " + std::string(trim_blanks(out.name)) + ", WRITTEN BY THIS RUN, IS THE FILE " +
                std::string(trim_blanks(in.name)),
        "       THAT IT READS (A LINK): RUN ABORTED *****"};
    close(unit);
    report_and_stop(unit, lines);
  }
}

void Units::open(int unit, std::string_view name, How how, bool text) {
  close(unit);
  std::string path = resolve_existing(name);
  if (!path.empty() && how == How::CreateNew) fail_name(unit, name, Fault::Exists, EEXIST);
  if (path.empty()) {
    if (how == How::Existing) fail_name(unit, name, Fault::Open, ENOENT);
    path = native_name(name);
    if (path.empty()) fail_name(unit, name, Fault::Open, ENOENT);
  }
  Conn c;
  c.name = std::string(name);
  c.key = same_file_key(path);
  for (auto& [other, oc] : units_) {
    if (oc.key == c.key && (oc.text != nullptr) == text) {
      c.text = oc.text;  // one file on two units: share the connection
      c.records = oc.records;
      units_.insert_or_assign(unit, std::move(c));
      return;
    }
  }
  const bool staged = staging_ && is_output(how) &&
                      std::find(in_place_.begin(), in_place_.end(), c.key) == in_place_.end();
  // A result file at a symbolic link is written through it where nothing
  // the run reads can be reached so (write_links_through); any other link
  // at an output's name becomes a file of its own (buffered_file.h), and the
  // user is told so.
  struct stat ls {};
  const bool named = is_output(how) && ::lstat(path.c_str(), &ls) == 0;
  const bool symbolic = named && S_ISLNK(ls.st_mode);
  const std::string through = symbolic && staged && how != How::CreateNew &&
                                      !never_through(path, c.key)
                                  ? target_written_through(path, c.key)
                                  : "";
  const bool link = named && through.empty() &&
                    (symbolic || (S_ISREG(ls.st_mode) && ls.st_nlink > 1));
  if (text) {
    c.text = std::make_shared<TextUnit>(path, how, handler(unit, c.name), staged, through);
  } else {
    c.records = std::make_shared<RecordFile>(path, how, handler(unit, c.name), staged, through);
  }
  FileId id = text ? c.text->id() : c.records->file().id();
  // Written through a link, the output is the link's target (until its new
  // file replaces it): an input opened later that reaches it stops the run
  // before the target is touched.
  struct stat st {};
  if (!through.empty() && ::stat(through.c_str(), &st) == 0) {
    id = {static_cast<unsigned long long>(st.st_dev), static_cast<unsigned long long>(st.st_ino)};
  }
  Seen now{c.name, path, c.key, id, is_output(how)};
  units_.insert_or_assign(unit, std::move(c));
  check_not_input_and_output(unit, now);
  if (link) {
    const std::string shown(trim_blanks(name));
    const std::string lines[2] = {
        " NOTE: " + shown + " WAS A LINK: IT IS NOW A FILE OF ITS OWN, WRITTEN BY THIS RUN;",
        "       WHAT THE LINK REACHED KEEPS ITS BYTES"};
    for (const std::string& l : lines) console_.put_line(l);
  }
  seen_.push_back(std::move(now));
}

void Units::stage_outputs(std::span<const std::string> in_place) {
  staging_ = true;
  for (const std::string& name : in_place) {
    const std::string path = native_name(name);
    if (!path.empty()) in_place_.push_back(same_file_key(path));
  }
}

void Units::own_name(std::string_view name) {
  const std::string path = native_name(name);
  if (!path.empty()) own_keys_.push_back(same_file_key(path));
}

bool Units::never_through(const std::string& path, const std::string& key) const {
  return is_owned_name(path) || std::find(own_keys_.begin(), own_keys_.end(), key) != own_keys_.end();
}

void Units::write_links_through(std::vector<std::string> names) {
  through_ = true;
  kept_off_ = std::move(names);
}

std::string Units::target_written_through(const std::string& path, const std::string& key) const {
  if (!through_) return {};
  const std::string target = FinalTarget(path);
  struct stat st {};
  // A dangling link, or one that reaches a folder, a device or the like,
  // or a file with other names (which could only be written in place).
  if (target == path || ::stat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
      st.st_nlink > 1) {
    return {};
  }
  const FileId id{static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino)};
  for (const Seen& s : seen_) {
    if (s.key != key && s.id == id && still_the_file(s.path, s.id)) return {};
  }
  for (const std::string& name : kept_off_) {
    const std::string other = resolve_existing(name);
    if (other.empty() || same_file_key(other) == key) continue;  // the link itself
    if (still_the_file(other, id)) return {};
  }
  return target;
}

void Units::open_text(int unit, std::string_view name, How how) { open(unit, name, how, true); }

void Units::open_records(int unit, std::string_view name, How how) { open(unit, name, how, false); }

void Units::open_records(int unit, std::string_view name, How how, Seal seal) {
  open(unit, name, how, false);
  records(unit).set_seal(seal);
}

int Units::damaged_record(const Conn& c) {
  const std::int64_t k = c.records ? c.records->damaged_record() : 0;
  return k > 0 && k <= std::numeric_limits<int>::max() ? static_cast<int>(k) : 0;
}

void Units::check_writable(int unit, std::string_view name) {
  std::string path = resolve_existing(name);
  if (path.empty()) path = native_name(name);
  if (path.empty()) fail_name(unit, name, Fault::Open, ENOENT);
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) fail_name(unit, name, Fault::Open, EISDIR);
    if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode)) fail_name(unit, name, Fault::NotAFile, 0);
    if (::access(path.c_str(), W_OK) != 0) fail_name(unit, name, Fault::Open, errno);
    return;
  }
  // Not there (or a link that reaches nothing, which the write replaces by
  // a file of its own): the folder takes the new file.
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  if (::access(folder.c_str(), W_OK | X_OK) != 0) fail_name(unit, name, Fault::Open, errno);
}

void Units::delete_file(int unit, std::string_view name) {
  // The name goes, never what a link at it reaches.
  std::string path = resolve_existing(name);
  struct stat ls {};
  if (path.empty()) {
    path = native_name(name);
    if (path.empty() || ::lstat(path.c_str(), &ls) != 0 || !S_ISLNK(ls.st_mode)) return;
  }
  const std::string key = same_file_key(path);
  for (auto it = units_.begin(); it != units_.end();) {
    if (it->second.key == key) {
      close((it++)->first, true);
      return;
    }
    ++it;
  }
  note_change(path, KeepBy::Link);
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) fail_name(unit, name, Fault::Delete, errno);
}

void Units::close(int unit, bool remove) {
  auto it = units_.find(unit);
  if (it == units_.end()) return;
  Conn c = std::move(it->second);
  units_.erase(it);
  if (remove) {
    // Deleting a file closes every unit that reaches it.
    for (auto jt = units_.begin(); jt != units_.end();) {
      jt = jt->second.key == c.key ? units_.erase(jt) : std::next(jt);
    }
  }
  bool last = (c.text ? c.text.use_count() : c.records.use_count()) == 1;
  if (!last) return;
  if (c.text) c.text->close(remove);
  if (c.records) c.records->close(remove);
}

void Units::close_all() {
  // The listing last, so that a failure on another file is reported there.
  for (auto it = units_.begin(); it != units_.end();) {
    const int unit = (it++)->first;
    if (unit != listing_) close(unit);
    it = units_.upper_bound(unit);
  }
  close(listing_);
}

void Units::flush_all() {
  for (auto& [unit, c] : units_) {
    if (c.text) c.text->flush();
    if (c.records) c.records->flush();
  }
}

void Units::put_results_in_place() {
  for (auto& [unit, c] : units_) {
    BufferedFile& f = c.text ? c.text->file() : c.records->file();
    if (!f.staged()) continue;
    if (c.text) c.text->end_open_line();
    f.put_in_place_now();
  }
}

void Units::put_result_in_place(int unit) {
  Conn* c = find(unit);
  if (c == nullptr) return;
  BufferedFile& f = c->text ? c->text->file() : c->records->file();
  if (!f.staged()) return;
  if (c->text) c->text->end_open_line();
  f.put_in_place_now();
}

OutUnit& Units::out(int unit) {
  if (unit == 0 || unit == 6) return console_;
  return text(unit);
}

TextUnit& Units::text(int unit) {
  Conn* c = find(unit);
  if (!c || !c->text) fail_name(unit, c ? std::string_view(c->name) : "", Fault::NotConnected);
  return *c->text;
}

Units::Conn& Units::conn_records(int unit) {
  Conn* c = find(unit);
  if (!c || !c->records) fail_name(unit, c ? std::string_view(c->name) : "", Fault::NotConnected);
  return *c;
}

RecordFile& Units::records(int unit) { return *conn_records(unit).records; }

void Units::rewind(int unit) {
  Conn* c = find(unit);
  if (!c) fail_name(unit, "", Fault::NotConnected);
  if (c->text) c->text->rewind();
  if (c->records) c->records->rewind();
}

void Units::backspace(int unit) {
  Conn* c = find(unit);
  if (!c) fail_name(unit, "", Fault::NotConnected);
  if (c->text) c->text->backspace();
  if (c->records) c->records->backspace();
}

bool Units::skip(int unit) {
  RecStatus st = records(unit).skip();
  if (st == RecStatus::Damaged) fail(unit, Fault::Damaged, damaged_record(conn_records(unit)));
  return st == RecStatus::Ok;
}

void Units::set_listing(int unit) {
  listing_ = unit;
  if (Conn* c = find(unit); c != nullptr && c->text) {
    c->text->set_live(true);
    own_listing(c->text->path());
  }
}

OutUnit* Units::listing_out() {
  if (listing_ == 0 || listing_ == 6) return nullptr;
  Conn* c = find(listing_);
  return c && c->text ? c->text.get() : nullptr;
}

void Units::report_line(std::string_view text) {
  if (OutUnit* l = listing_out()) l->put_line(text);
  console_.put_line(text);
}

void Units::fail(int unit, Fault what, int err) {
  Conn* c = find(unit);
  fail_name(unit, c ? std::string_view(c->name) : std::string_view(), what, err);
}

void Units::fail_name(int unit, std::string_view name, Fault what, int err) {
  char head[64];
  std::snprintf(head, sizeof head, " ***** FILE ERROR ON UNIT%5d: ", unit);
  std::string detail;
  if (what == Fault::TooLong || what == Fault::Damaged || what == Fault::Short) {
    if (err > 0) detail = " ***** AT RECORD " + std::to_string(err);
  } else if (err != 0) {
    detail = " ***** " + std::string(std::strerror(err));
  }
  const std::string lines[3] = {std::string(head) + std::string(fault_text(what)),
                                " ***** FILE: " + std::string(trim_blanks(name)), detail};
  report_and_stop(unit, lines);
}

void Units::fail_damaged(int unit, std::string_view what) {
  const Conn* c = find(unit);
  const std::string name(trim_blanks(c ? std::string_view(c->name) : std::string_view()));
  const std::string lines[3] = {"", " ***** THE FILE " + name + " IS DAMAGED:",
                                "       " + std::string(what) + "; RUN THE PHASES AGAIN *****"};
  report_and_stop(unit, lines);
}

std::vector<std::string> Units::drop_results() {
  std::vector<std::string> lines;
  std::set<const BufferedFile*> seen;
  std::vector<int> dropped;
  for (auto& [unit, c] : units_) {
    BufferedFile& f = c.text ? c.text->file() : c.records->file();
    if (!f.staged()) continue;
    dropped.push_back(unit);
    if (!seen.insert(&f).second) continue;
    std::string line = result_line(f.slot());
    if (!line.empty()) lines.push_back(std::move(line));
  }
  // The last owner of a staged file drops its new file as it goes.
  for (int unit : dropped) units_.erase(unit);
  return lines;
}

void Units::tell_dropped(const std::vector<std::string>& lines) {
  if (lines.empty()) return;
  console_.put_line("");
  for (const std::string& l : lines) console_.put_line(l);
  console_.flush();
}

void Units::report_and_stop(int unit, std::span<const std::string> lines) {
  // The run stops: its unfinished result files go first, so that the
  // message finds room on a full disk.
  const std::vector<std::string> dropped = failing_ ? std::vector<std::string>{} : drop_results();
  // A fault on the listing itself, or met while reporting one, goes to the
  // console only.
  OutUnit* listing = failing_ || unit == listing_ ? nullptr : listing_out();
  failing_ = true;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.empty() && i > 0) continue;  // a leading empty line stands apart
    if (listing) {
      try {
        listing->put_line(l);
      } catch (...) {
        listing = nullptr;
      }
    }
    console_.put_line(l);
  }
  console_.flush();
  tell_dropped(dropped);
  failing_ = false;
  throw PhaseStop("");
}

}  // namespace kvq::common
