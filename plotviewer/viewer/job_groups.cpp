#include "plotviewer/viewer/job_groups.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <vector>

#include "core/plot_records.h"
#include "model/kvq_def.h"
#include "model/ui_services.h"
#include "platform/file_services.h"
#include "platform/path_text.h"

namespace kvq::plotviewer {

namespace {

// A title line as the phases keep it: 80 columns, blank-padded or cut.
std::string fit80(std::string s) {
  if (!s.empty() && s.back() == '\r') s.pop_back();
  s.resize(80, ' ');
  return s;
}

// Line `n` (from 0) of `text`.
std::string line_of(const std::string& text, int n) {
  std::size_t start = 0;
  for (int k = 0; k < n && start != std::string::npos; ++k) {
    start = text.find('\n', start);
    if (start != std::string::npos) ++start;
  }
  if (start == std::string::npos || start > text.size()) return {};
  return text.substr(start, text.find('\n', start) - start);
}

std::string as_phases_keep(std::string name) {
  name.resize(std::min<std::size_t>(name.size(), 8));
  const auto first = name.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return name.substr(first, name.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::string command_file_group_name(const QString& folder, plotdata::PlotRecords* score, int group) {
  if (!score || group < 1) return {};
  score->rewind();
  std::string title1, title2;
  if (!score->text(title1, 80) || !score->text(title2, 80)) return {};
  // The command files of the folder in the order of their names, each by
  // the bytes of its name (a name that is not UTF-8 is read too).
  std::vector<std::string> commands;
  std::error_code ec;
  const std::filesystem::path dir(platform::PathString(folder.isEmpty() ? QStringLiteral(".") : folder));
  for (const auto& e : std::filesystem::directory_iterator(dir, ec)) {
    std::string ext = e.path().extension().string();
    for (char& c : ext) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::error_code fe;
    if (ext == ".KVQ" && e.is_regular_file(fe)) commands.push_back(e.path().string());
  }
  std::sort(commands.begin(), commands.end());
  // The names of all groups, as the first matching file gives them.
  std::optional<std::vector<std::string>> names;
  for (const std::string& command : commands) {
    QFile file;
    if (int err = 0; !platform::OpenToRead(file, platform::PathText(command), err)) continue;
    // The title lines first: a file of another run is read no further.
    std::string text = file.readLine().toStdString();
    text += file.readLine().toStdString();
    if (fit80(line_of(text, 0)) != title1 || fit80(line_of(text, 1)) != title2) continue;
    text += file.readAll().toStdString();
    // The model's complaints about a command file are not the viewer's to
    // show: a file it cannot read names no group.
    model::ScopedMessageRecorder quiet;
    model::CKVQDef def;
    std::vector<std::string> found;
    if (def.Parse(text)) {
      // Each >GROUP command read again on its own: the model fills in a
      // name where GNAme is not given, the phases leave it blank.
      for (const std::string& statement : def.listGroup) {
        model::CCmdGroup g;
        g.strStatement = statement;
        g.Parse();
        found.push_back(as_phases_keep(g.strGName));
      }
    }
    // Two jobs of the same title that name their groups differently: which
    // one ran is not known.
    if (names && *names != found) return {};
    names = std::move(found);
  }
  if (!names || group > static_cast<int>(names->size())) return {};
  return (*names)[static_cast<std::size_t>(group) - 1];
}

}  // namespace kvq::plotviewer
