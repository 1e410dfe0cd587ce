/*
 * Holds a plot file in memory as lines and reads values from them in two ways. The loader strips
 * the path, reads the whole file and splits it; a single cursor then hands out the records, so
 * whole-record, padded-text and free-format reads can be mixed and each carries on where the last
 * one stopped. Free-format reads pull records through a small source, either that cursor or one
 * piece of text. Fixed-column reads cut a blank-padded field from a record and pass it to the
 * common parsers.
 */
#include "core/plot_records.h"

#include <cstdint>
#include <iterator>
#include <limits>
#include <sstream>

#include "common/files/user_file.h"
#include "common/text/layout.h"

namespace kvq::plotdata {

std::string path_from_field(const char* field) {
  // Nothing after the first NUL is looked at.
  std::size_t n = 0;
  while (n < kPathFieldLength && field[n] != '\0') ++n;
  return std::string(trimmed_path(std::string_view(field, n)));
}

std::string_view trimmed_path(std::string_view path) {
  // The explicit length 2 keeps the NUL in the set; built from the bare literal, the view would
  // end before it and only blanks would be trimmed.
  const auto last = path.find_last_not_of(std::string_view(" \0", 2));
  return last == std::string_view::npos ? std::string_view{} : path.substr(0, last + 1);
}

std::optional<PlotRecords> PlotRecords::load(std::string_view path, std::size_t max_records) {
  const std::string name(trimmed_path(path));
  if (name.empty()) return std::nullopt;
  // Only a file kept on the disk: reading a named pipe would wait for ever.
  std::string bytes;
  if (int err = 0; !common::ReadFileBytes(name, bytes, err)) return std::nullopt;
  std::istringstream in(std::move(bytes));
  std::vector<std::string> recs;
  std::string line;
  bool ctrl_z = false;
  // The count is tested before the read, so a limit of 3 stops after three records and a limit of
  // 0 reads none.
  while (!ctrl_z && recs.size() < max_records && std::getline(in, line)) {
    if (const auto z = line.find('\x1a'); z != std::string::npos) {
      // Text before the Ctrl-Z still counts: "ab", Ctrl-Z, "cd" gives a last record "ab".
      line.resize(z);
      ctrl_z = true;
      if (line.empty()) break;  // the Ctrl-Z stands alone: no further record
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    recs.push_back(std::move(line));
  }
  return PlotRecords(std::move(recs));
}

bool PlotRecords::text(std::string& out, std::size_t n) {
  const auto rec = next();
  if (!rec) return false;
  // With n = 5, "abc" gains two blanks and "abcdefg" becomes "abcde". At the end of the file `out`
  // is not touched.
  out.assign(rec->substr(0, n));
  out.resize(n, ' ');
  return true;
}

std::optional<std::string_view> PlotRecords::next() {
  if (pos_ >= recs_.size()) return std::nullopt;
  // The view points into recs_, so it is good only while those strings live.
  return std::string_view(recs_[pos_++]);
}

namespace {

// The records of a plot file as the layout engine's reads take them: the
// cursor moves on with each record a read takes.
class CursorSource : public common::RecordSource {
 public:
  explicit CursorSource(PlotRecords& recs) : recs_(recs) {}
  bool next_record(std::string& rec) override {
    const auto r = recs_.next();
    if (!r) return false;
    rec.assign(*r);
    return true;
  }

 private:
  PlotRecords& recs_;
};

// One piece of text as the only record.
class OnceSource : public common::RecordSource {
 public:
  explicit OnceSource(std::string_view text) : text_(text) {}
  bool next_record(std::string& rec) override {
    if (used_) return false;
    used_ = true;
    rec.assign(text_);
    return true;
  }

 private:
  std::string_view text_;
  bool used_ = false;
};

FreeStatus status_of(const common::ReadResult& r) {
  switch (r.status) {
    case common::ReadStatus::Ok: return FreeStatus::Ok;
    case common::ReadStatus::End: return FreeStatus::End;
    case common::ReadStatus::BadField: return FreeStatus::Bad;
  }
  return FreeStatus::Bad;
}

FreeStatus free_read(common::Target t, common::RecordSource& src) {
  return status_of(common::read_free(std::span(&t, 1), src));
}

common::Target reals(std::span<float> out) {
  return common::Target::reals(out.data(), static_cast<int>(out.size()));
}

}  // namespace

FreeStatus PlotRecords::free_reals(std::span<float> out) {
  CursorSource src(*this);
  return free_read(reals(out), src);
}

FreeStatus free_reals_in(std::string_view text, std::span<float> out) {
  OnceSource src(text);
  return free_read(reals(out), src);
}

FreeStatus free_int_in(std::string_view text, int& value) {
  static_assert(sizeof(int) == sizeof(std::int32_t));
  OnceSource src(text);
  return free_read(common::Target::of(reinterpret_cast<std::int32_t&>(value)), src);
}

std::string columns(std::string_view rec, int first, int last) {
  std::string out;
  if (last < first) return out;
  const auto from = static_cast<std::size_t>(first - 1);
  // Columns 4 to 7 of "abcde" start at index 3 and give "de" plus two blanks. The test is needed
  // because substr throws when the start lies past the end.
  if (from < rec.size()) out.assign(rec.substr(from, static_cast<std::size_t>(last - first + 1)));
  out.resize(static_cast<std::size_t>(last - first + 1), ' ');
  return out;
}

std::optional<int> fixed_int(std::string_view rec, int first, int width) {
  long long v = 0;
  if (!common::read_int_field(columns(rec, first, first + width - 1), v)) return std::nullopt;
  // Parsing into a long long first lets a value such as 3000000000 be refused here instead of
  // being narrowed to a wrong int.
  if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
  return static_cast<int>(v);
}

std::optional<double> fixed_real(std::string_view rec, int first, int width, int decimals) {
  double v = 0.0;
  if (!common::read_real_field(columns(rec, first, first + width - 1), decimals, v)) return std::nullopt;
  return v;
}

}  // namespace kvq::plotdata
