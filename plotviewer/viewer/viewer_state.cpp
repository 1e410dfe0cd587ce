#include "plotviewer/viewer/viewer_state.h"
#include "platform/path_text.h"

#include <QFile>

#include <filesystem>

namespace kvq::plotviewer {

PlotFiles plot_files_in(const QString& folder) {
  // Path operations, not text glued into fixed buffers: a folder of any
  // length and with any characters gives the files inside it.
  const std::filesystem::path dir(kvq::platform::PathBytes(folder).toStdString());
  const auto in = [&](const char* name) { return (dir / name).string(); };
  return {in("kqxicc_file"), in("kqxinfo_file"), in("kqxtotinfo_file"), in("kqxscore_file")};
}

QString folder_argument(const QStringList& arguments) { return arguments.size() > 1 ? arguments.at(1) : QString(); }

int step_index(int index, int direction, int count) {
  index += direction == 1 ? 1 : -1;
  return index > count || index < 1 ? 1 : index;
}

}  // namespace kvq::plotviewer
