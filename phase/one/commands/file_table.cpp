#include "file_table.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "command_input.h"
#include "common/files/file_names.h"
#include "common/files/owned_names.h"
#include "common/files/run_names.h"
#include "run_context.h"

namespace kvq::p1 {

using namespace common;

std::string_view role_label(FileRole role) {
  switch (role) {
    case FileRole::Data: return "SUBJECT DATA INPUT FILE";
    case FileRole::Master: return "KAVRO-QX MASTER DATA FILE";
    case FileRole::Calibration: return "CALIBRATION DATA FILE";
    case FileRole::ItemRead: return "PREVIOUSLY-CREATED ITEM PARAMETERS FILE";
    case FileRole::ItemWritten: return "ITEM PARAMETERS FILE";
    case FileRole::Score: return "CASE SCALE-SCORE FILE";
    case FileRole::StartValues: return "ITEM STARTING VALUES FILE";
    case FileRole::Position: return "CASE WEIGHT AND POSTERIOR PROBABILITY FILE";
    case FileRole::Expected: return "EXPECTED FREQUENCY FILE";
    case FileRole::ItemStats: return "CLASSICAL ITEM STATISTICS FILE";
    case FileRole::Covariance: return "ESTIMATED COVARIANCE FILE";
    case FileRole::TestInfo: return "TEST INFORMATION FILE";
    case FileRole::Graphics: return "GRAPHICS DISPLAY FILE";
    case FileRole::Drift: return "DRIFT PARAMETER FILE";
    case FileRole::Dif: return "DIF PARAMETER FILE";
    case FileRole::PostDist: return "POSTERIOR DISTRIBUTION FILE";
    case FileRole::AnswerKey: return "ANSWER KEY FILE";
    case FileRole::OmitKey: return "OMIT KEY FILE";
    case FileRole::NotPresentedKey: return "NOT-PRESENTED KEY FILE";
    case FileRole::CommandFile: return "COMMAND FILE";
    case FileRole::Listing1: return "PHASE-1 LISTING FILE";
    case FileRole::Listing2: return "PHASE-2 LISTING FILE";
    case FileRole::Listing3: return "PHASE-3 LISTING FILE";
    case FileRole::Scratch: return "SCRATCH FILE";
    case FileRole::Interface: return "INTERFACE FILE";
    case FileRole::PlotFile: return "PLOT FILE";
  }
  return "";
}

std::string same_file_key(std::string_view name) {
  std::string path = resolve_existing(name);
  path = path.empty() ? native_name(name) : listed_spelling(path);
  std::error_code ec;
  auto p = std::filesystem::weakly_canonical(std::filesystem::absolute(path, ec), ec);
  return ec ? path : p.string();
}

FileClaim claim_of(std::string_view name) {
  FileClaim c{FileRole::Data, 0, same_file_key(name)};
  const std::string own = native_name(name);
  std::error_code ec;
  c.settled = !own.empty() && std::filesystem::exists(own, ec);
  return c;
}

namespace {

// The claim of a file the run writes where it stands, never through a link
// (a listing, a work or plot file: a link at its name becomes a file of the
// run's own): its own name, in its folder as the system finds it.
FileClaim own_claim_of(std::string_view name) {
  const std::string own = native_name(name);
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(own, ec);
  const std::filesystem::path folder = std::filesystem::weakly_canonical(abs.parent_path(), ec);
  FileClaim c{FileRole::Data, 0, (ec ? abs : folder / abs.filename()).string()};
  c.settled = !own.empty() && std::filesystem::exists(std::filesystem::symlink_status(own, ec));
  return c;
}

// Whether the folder of `path` lists an entry under its name as written,
// byte for byte.  A folder that ignores case (a FAT or NTFS disk, a folder
// shared from one) finds "LSAT7.DAT" when it holds "lsat7.dat" alone.
// A folder that cannot be read counts as listing it.
bool listed_as_written(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::directory_iterator it(path.parent_path(), ec);
  for (const std::filesystem::directory_iterator end; !ec && it != end; it.increment(ec)) {
    if (it->path().filename() == path.filename()) return true;
  }
  return static_cast<bool>(ec);
}

}  // namespace

bool same_file(const FileClaim& a, const FileClaim& b) {
  if (a.key == b.key) return true;
  const std::filesystem::path pa(a.key), pb(b.key);
  const bool one_folder = pa.parent_path() == pb.parent_path();
  if (a.settled && b.settled) {
    // Two names that both open: one file when they reach one file by two
    // names of one folder that differ only in case, or by a name its folder
    // does not list (the folder matched it in another case).  Other names of
    // one file (hard links) stay two names: a result there becomes a file of
    // its own.
    std::error_code ec;
    if (!std::filesystem::equivalent(pa, pb, ec) || ec) return false;
    return (one_folder && equal_ignoring_case(pa.filename().string(), pb.filename().string())) ||
           !listed_as_written(pa) || !listed_as_written(pb);
  }
  return one_folder && equal_ignoring_case(pa.filename().string(), pb.filename().string());
}

bool reserved_unit(std::int32_t unit) {
  static constexpr std::int32_t kReserved[] = {0,  2,  3,  5,  6,  14,  55,  56,  57,  88,  94,
                                               95, 96, 97, 98, 99, 131, 133, 134, 135, 136};
  return std::find(std::begin(kReserved), std::end(kReserved), unit) != std::end(kReserved);
}

namespace {

bool is_key(FileRole r) {
  return r == FileRole::AnswerKey || r == FileRole::OmitKey || r == FileRole::NotPresentedKey;
}

bool read_only(FileRole r) {
  return r == FileRole::Data || r == FileRole::ItemRead || r == FileRole::StartValues || is_key(r);
}

// Two uses that may reach one file on two units: the item parameter file
// read and the one written over it (when it is to be replaced), keys, and
// the command file with a file that is only read (data after the commands).
bool may_share_file(FileRole a, FileRole b) {
  auto item = [](FileRole r) { return r == FileRole::ItemRead || r == FileRole::ItemWritten; };
  auto command_read = [](FileRole x, FileRole y) {
    return x == FileRole::CommandFile && read_only(y);
  };
  return (item(a) && item(b)) || (is_key(a) && is_key(b)) || command_read(a, b) ||
         command_read(b, a);
}

}  // namespace

void FileTable::drop(FileRole role) {
  std::erase_if(claims_, [&](const FileClaim& c) { return c.role == role; });
}

void FileTable::reserve(FileRole role, std::int32_t unit, std::string_view name) {
  drop(role);
  FileClaim c = role == FileRole::CommandFile ? claim_of(name) : own_claim_of(name);
  c.role = role;
  c.unit = unit;
  claims_.push_back(std::move(c));
}

namespace {

// No unit: a file claimed under any unit, its own one included, is refused.
constexpr std::int32_t kNoUnit = -1;

}  // namespace

void FileTable::reserve_scratch(std::span<const std::string> names) {
  drop(FileRole::Scratch);
  drop(FileRole::Interface);
  for (std::size_t i = 0; i < names.size(); ++i) {
    FileClaim c = own_claim_of(names[i]);
    c.role = i + 1 == names.size() ? FileRole::Interface : FileRole::Scratch;
    c.unit = kNoUnit;
    claims_.push_back(std::move(c));
  }
}

void FileTable::reserve_plot_files(std::string_view folder) {
  drop(FileRole::PlotFile);
  for (std::string_view name : kPlotFileNames) {
    FileClaim c = own_claim_of(std::string(folder) + std::string(name));
    c.role = FileRole::PlotFile;
    c.unit = kNoUnit;
    claims_.push_back(std::move(c));
  }
}

std::int32_t FileTable::claim(RunContext& cx, FileRole role, std::int32_t unit,
                              std::string_view name, bool unit_defaulted) {
  drop(role);
  const FileClaim mine = claim_of(name);
  const std::string& key = mine.key;
  for (const FileClaim& c : claims_) {
    if (same_file(c, mine) && c.unit != unit && !may_share_file(c.role, role)) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** FILE ',A,' NAMED AS ',A,/,'       IS ALREADY USED AS ',A,' *****',/)",
                "RUN ABORTED", {trim_right(name), role_label(role), role_label(c.role)});
    }
  }
  // Any other name the programs write and remove by themselves (a lock, a
  // new file of a result, another job's listing, one of ./run's) is no file
  // of the user's: a result saved there would be removed, an input read
  // there is the programs' own.
  // A symbolic link to such a name too: the phases read and write through it.
  std::string target;
  if (const OwnedRole& owned = owned_reach(native_name(name), target); owned.kind != OwnedKind::None) {
    if (target.empty()) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** FILE ',A,' NAMED AS ',A,/,'       IS ',A,','"
                ",/,'       A NAME THE KAVRO-QX PROGRAMS KEEP FOR THEMSELVES *****',/)",
                "RUN ABORTED", {trim_right(name), role_label(role), owned.label});
    }
    stop_with(cx, Route::ListingThenConsole,
              "(/,' ***** FILE ',A,' NAMED AS ',A,/,'       IS A LINK TO ',A,',',/,'       ',A,"
              "',',/,'       A NAME THE KAVRO-QX PROGRAMS KEEP FOR THEMSELVES *****',/)",
              "RUN ABORTED", {trim_right(name), role_label(role), target, owned.label});
  }
  auto taken_by = [&](std::int32_t u) -> const FileClaim* {
    for (const FileClaim& c : claims_) {
      if (c.unit == u && !same_file(c, mine)) return &c;
    }
    return nullptr;
  };
  const FileClaim* other = taken_by(unit);
  if (other || reserved_unit(unit)) {
    const std::string_view user = other ? role_label(other->role) : "THE KAVRO-QX PROGRAMS";
    if (!unit_defaulted) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** UNIT',I4,' OF THE ',A,/,'       IS ALREADY USED BY ',A,' *****',/)",
                "RUN ABORTED", {unit, role_label(role), user});
    }
    std::int32_t free = 30;
    while (reserved_unit(free) || taken_by(free) || cx.units.connected(free)) ++free;
    cx.out.say(Route::ListingOnly, "(' NOTE: THE ',A,' IS ON UNIT',I4,';',/,'       UNIT',I4,"
               "' IS USED BY ',A)", {role_label(role), free, unit, user});
    unit = free;
  }
  claims_.push_back({role, unit, key, mine.settled});
  return unit;
}

}  // namespace kvq::p1
