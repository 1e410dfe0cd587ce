#include "model/phase_scan.h"

#include <algorithm>
#include <string_view>

#include "common/text/layout.h"
#include "common/text/report.h"
#include "common/text/stop.h"

namespace kvq::model {

namespace {

// The scanner's listing lines, each written once (a line it writes to the
// listing and then to the console is taken from the listing).
class ListingLines final : public common::Report, private common::LineSink {
 public:
  std::vector<std::string> lines;
  void write(common::Route route, const common::Layout& layout,
             std::span<const common::Arg> args, bool advance) override {
    if (route == common::Route::ConsoleOnly) return;
    common::write_formatted(layout, args, line_, *this, advance);
  }
  void write_free(common::Route route, std::span<const common::Arg> args) override {
    if (route == common::Route::ConsoleOnly) return;
    common::write_free(args, line_, *this);
  }

 private:
  void put_line(std::string_view line) override { lines.emplace_back(line); }
  common::RecordLine line_;
};

class Records final : public common::RecordSource {
 public:
  Records(const std::vector<std::string>& records) : records_(records) {}
  bool next_record(std::string& rec) override {
    if (next_ >= records_.size()) return false;
    rec = records_[next_++];
    return true;
  }

 private:
  const std::vector<std::string>& records_;
  std::size_t next_ = 1;  // the first is the command's record
};

std::string_view trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

}  // namespace

PhaseScan ScanAsPhase(const std::vector<std::string>& records,
                      std::span<const common::KeySpec> table, const common::SlotCounts& counts,
                      common::ScanBuild build, bool chars, bool strict) {
  PhaseScan r;
  if (records.empty()) return r;
  std::vector<std::string_view> keys;
  for (const common::KeySpec& k : table) keys.push_back(k.name);
  const std::vector<int> nsub = common::key_slots(table, counts);
  int nvals = 0;
  for (int n : nsub) nvals += std::max(n, 1);
  r.slots = common::ScanSlots(nvals);
  ListingLines listing;
  Records in(records);
  common::ScanWork work;
  work.build = build;
  std::string card = records.front();
  int status = strict ? 25 : 0;
  try {
    if (chars)
      common::SCANA(work, card, 3, keys, nsub, r.slots, status, in, listing, 80, 1);
    else
      common::SCAN(work, card, 3, keys, nsub, r.slots, status, in, listing, 80, 1);
  } catch (const common::PhaseStop&) {
    status = 100;  // a keyword not in the table stops phase 1 at once
  }
  // 25: more values than the keyword's slots; 720: more labels than them.
  r.overflow = strict && (status == 25 || status == 720);
  r.unended = status == 2 || status == 10;
  r.read = status == 0 || r.unended;
  if (r.unended) return r;
  // The echo of the command's records is no message.
  for (const std::string& line : listing.lines) {
    const std::string_view t = trimmed(line);
    if (t.empty()) continue;
    const bool echo = std::any_of(records.begin(), records.end(), [&](const std::string& rec) {
      return trimmed(std::string_view(rec).substr(0, std::min<std::size_t>(rec.size(), 80))) == t;
    });
    if (!echo) r.messages.emplace_back(line);
  }
  return r;
}

}  // namespace kvq::model
