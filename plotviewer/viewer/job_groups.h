// The names of a run's groups where its plot files do not give them: a
// several-group run whose fit plots combine all groups names no group in
// any plot file, and its names stand only in its command file.
#pragma once

#include <QString>

#include <string>

namespace kvq::plotdata {
class PlotRecords;
}

namespace kvq::plotviewer {

// The name of group `group` (from 1) as the run's command file gives it.
// The run is told by the two title records that its score file begins with:
// the phases copy them from the first two lines of the command file.  Every
// command file (*.KVQ) in `folder` that begins with those two lines is read;
// its names count only when each of them names the groups alike (as the
// phases keep a name: 8 characters, without its blanks).  Empty when no
// command file matches, when they differ, or when the group has no name.
std::string command_file_group_name(const QString& folder, plotdata::PlotRecords* score, int group);

}  // namespace kvq::plotviewer
