// File names as the user writes them, turned into paths we can open.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/files/owned_names.h"

namespace kvq::common {

// A name from a fixed-length field or a command line made usable as a path:
// trailing blanks and NULs (an unset name field) dropped, and "\" taken as a
// folder separator like "/".
std::string native_name(std::string_view name);

// The path under which an existing file is opened: the name itself when it
// exists, else the one entry of its folder whose name matches ignoring case.
// Empty when there is no such file (none, or several that match).
std::string resolve_existing(std::string_view name);

bool file_exists(std::string_view name);

// The name a phase reaches when it opens `name`: the end of its symbolic
// links, from the file found as resolve_existing finds it, whether or not a
// file is there yet; empty when that is the name itself (no link).
std::string link_target(std::string_view name);

// The role of `name` among the names the programs keep for themselves
// (owned_names.h), or else that of the end of its links (`link` then holds
// that end, else it is emptied): kind None for a user's file.
const OwnedRole& owned_reach(std::string_view name, std::string& link);

// The path `path` of an existing file with its last part spelled as its
// folder lists it.  A folder that ignores case (a FAT disk, a folder shared
// from one) opens "LSAT7.DAT" as the file it lists as "lsat7.dat", and may
// number the file differently under each name: two names are told to be one
// file by the spelling the folder lists.  `path` itself when the folder lists
// it as written, or lists no one entry that matches it ignoring case.
std::string listed_spelling(const std::string& path);

// Two names equal but for the case of the letters A to Z (as the phases find
// a file by its name in any case).
bool equal_ignoring_case(std::string_view a, std::string_view b);

// `path` from the root, its links followed as far as they lead and "." and
// ".." gone: one spelling of a name however it is written.
std::filesystem::path normal_path(const std::string& path);

// Both names stand for one file: the same file of the same disk, or, where
// the folder numbers a file apart under each spelling (a folder that ignores
// case opens "LSAT7.DAT" as the file it lists as "lsat7.dat"), the same name
// as the folder lists it.  Names that do not both exist: the same path.
bool same_file(const std::string& a, const std::string& b);

// The index of the last folder separator ("/" or "\") in `name`, or npos.
std::size_t last_separator(std::string_view name);

// `s` without leading and trailing blanks.
std::string_view trim_blanks(std::string_view s);

}  // namespace kvq::common
