// Which file each unit of the run reaches.  Every file that phase 1 opens,
// or names for the later phases, is entered here before it is opened, so
// that two files never share a unit and one file is never reached as two
// (a save file written over the data it was meant to keep).
//
// A unit that the command file gave and that is already taken, or a file
// that two different uses name, stops the run with a message.  A unit that
// only came from a default is moved to the first free unit from 30 on, and
// the listing says so.  The pair that the item parameter files form (the
// file read and the file written, on their two units) is the one intended
// sharing of a file.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kvq::p1 {

struct RunContext;

enum class FileRole {
  Data, Master, Calibration, ItemRead, ItemWritten, Score, StartValues,
  Position, Expected, ItemStats, Covariance, TestInfo, Graphics, Drift, Dif, PostDist,
  AnswerKey, OmitKey, NotPresentedKey,
  // The run's own files: no output may be named like one of them.
  CommandFile, Listing1, Listing2, Listing3, Scratch, Interface, PlotFile,
};

// The label of a file in the table's messages.
std::string_view role_label(FileRole role);

// The path by which two names are told to be one file.
std::string same_file_key(std::string_view name);

struct FileClaim {
  FileRole role;
  std::int32_t unit;
  std::string key;
  // The name, as written, is an existing file: opening it cannot reach
  // another file whose name differs from it only in case.
  bool settled = false;
};

// The claim that `name` makes on a file (its role and unit left to fill).
FileClaim claim_of(std::string_view name);

// Whether two claims reach one file as the phases open them: the same path,
// or names in one folder that differ only in case while one of them is no
// file as written (opening it finds the other, or creating one makes the
// file that the other then finds), or two names that both open one file on a
// folder that ignores case.
bool same_file(const FileClaim& a, const FileClaim& b);

class FileTable {
 public:
  // Enters `role` (a role entered before is replaced) and returns the unit
  // to use: `unit`, or a free one when `unit_defaulted` and `unit` is taken.
  std::int32_t claim(RunContext& cx, FileRole role, std::int32_t unit, std::string_view name,
                     bool unit_defaulted);
  void drop(FileRole role);
  // Enters a file of the run itself (the command file, a listing) on its
  // fixed unit, so that no file claimed later may be the same file.
  void reserve(FileRole role, std::int32_t unit, std::string_view name);
  // Enters the run's scratch files and, last of them, its interface file:
  // the phases write them, read them back and delete them, so no file of
  // the job may be one of them, whatever its unit.
  void reserve_scratch(std::span<const std::string> names);
  // Enters the plot files beside the command file (`folder` their prefix):
  // the phases reset and rewrite them, so no file of the job may be one of
  // them either.
  void reserve_plot_files(std::string_view folder);
  const std::vector<FileClaim>& claims() const { return claims_; }

 private:
  std::vector<FileClaim> claims_;
};

// Units that the phases keep for themselves: the consoles, the command file,
// the listings, the scratch files, the interface file and the plot files.
bool reserved_unit(std::int32_t unit);

}  // namespace kvq::p1
