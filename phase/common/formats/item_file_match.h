// Whether an item parameter file is the run's own.  A file of another job
// (two jobs in one folder that name the same file, or a copy put in its
// place) reads without a fault, yet its records are not the run's items:
// phases 2 and 3 check its counts and its item names before they use it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/files/unit_report.h"

namespace kvq::common {

// What a run knows of its items.
struct RunItems {
  std::int32_t tests = 0;  // subtests, main and variant
  std::int32_t items = 0;  // item records
  // The name of the item at each position, 8 characters; a blank name, or a
  // position past the end, is not known and not compared.
  std::vector<std::string> names;
};

// The names of a run's items by position: the >ITEMS name of the item number
// at each position (the first entry of that number), blank where the lists
// lack the number.
std::vector<std::string> run_item_names(std::span<const std::int32_t> number_at,
                                        std::span<const std::int32_t> numbers,
                                        std::span<const std::string> names);

// Stops the phase (without a stop text), saying so on the listing and the
// console, when the file's counts of subtests and items differ from the run's.
// The file's name, when given, is told with the record at fault.
void check_item_file_counts(Report& out, std::int32_t file_tests, std::int32_t file_items,
                            const RunItems& run, std::string_view file = {});

// Stops the phase likewise when the item record at `position` (from 1)
// names another item than the run has there; a blank name is not compared.
// `record`: the line of that item record, told with the file's name.
void check_item_file_name(Report& out, std::int32_t position, std::string_view file_name,
                          const RunItems& run, std::string_view file = {}, int record = 0);

}  // namespace kvq::common
