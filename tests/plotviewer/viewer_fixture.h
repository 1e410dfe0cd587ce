// Plot folders for the viewer tests: the phase programs run once per test
// program on our example jobs, and small plot files of our own written
// record for record in the phases' layouts.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "support/plot_files.h"
#include "platform/prompts.h"
#include "qt_printers.h"
#include "plotviewer/viewer/windows.h"

namespace kvq::plotviewer::testing {

namespace fs = std::filesystem;
using namespace kvq::plotdata::testing;

// Runs the three phases on examples/<job> (or on a copy whose command file
// `edit` changes) in a folder of its own; empty when a phase is missing or
// fails.  Kept for the whole test program.
inline fs::path real_run(const std::string& job, const std::string& tag = "",
                         void (*edit)(const fs::path& command_file) = nullptr) {
  // The folders are removed when the test program ends.
  struct Runs {
    std::map<std::string, fs::path> dirs;
    ~Runs() {
      for (const auto& [k, d] : dirs)
        if (!d.empty()) fs::remove_all(d);
    }
  };
  static Runs runs;
  auto& done = runs.dirs;
  const std::string key = job + "/" + tag;
  if (const auto it = done.find(key); it != done.end()) return it->second;
  const fs::path bin = KVQ_BIN_DIR;
  fs::path dir = fs::temp_directory_path() / ("kvq_viewer_" + job + tag + "_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  for (const auto& e : fs::directory_iterator(fs::path(KVQ_SOURCE_DIR) / "examples" / job))
    fs::copy_file(e.path(), dir / e.path().filename());
  if (edit) edit(dir / (job + ".KVQ"));
  for (const char* p : {"KVQ1", "KVQ2", "KVQ3"}) {
    const std::string cmd = "cd '" + dir.string() + "' && '" + (bin / p).string() + "' " + job +
                            " CHAR=500 NUM=2000 > /dev/null 2>&1";
    if (!fs::exists(bin / p) || std::system(cmd.c_str()) != 0) {
      done[key] = fs::path();
      return {};
    }
  }
  done[key] = dir;
  return dir;
}

inline QString qpath(const fs::path& p) { return QString::fromStdString(p.string()); }

// A test with its own plot folder, a scripted prompts service and helpers to
// open a kind's page and find its graphs.
class ViewerTest : public PlotFolder {
 protected:
  // A main window over `folder`; its page, built.
  MainWindow& window(const QString& folder) {
    win_ = std::make_unique<MainWindow>(folder);
    return *win_;
  }
  MainWindow& window() { return window(qpath(dir_)); }
  PlotPage* open(int kind) {
    win_->command(kind);
    PlotPage* p = win_->page();
    if (p) p->chart().ensure_built();
    return p;
  }
  PlotPage* next(bool forward = true) {
    win_->step_page(forward);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PlotPage* p = win_->page();
    if (p) p->chart().ensure_built();
    return p;
  }
  const chart::Graph& graph(int i) {
    static const chart::Graph none(QRectF(), {0, 0, 0});
    if (!win_ || !win_->page() || i >= win_->page()->chart().graph_count()) {
      ADD_FAILURE() << "no page or no graph " << i;
      return none;
    }
    return win_->page()->chart().graph(i);
  }
  std::vector<platform::PromptCall> messages() const { return prompts_.messages(); }

  void TearDown() override {
    win_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    PlotFolder::TearDown();
  }

  platform::ScriptedPrompts prompts_;
  std::unique_ptr<MainWindow> win_;
};

// The line of a graph with the given name.
inline const chart::Line* line_named(const chart::Graph& g, const QString& name) {
  for (const auto* l : g.all<chart::Line>())
    if (l->name == name) return l;
  return nullptr;
}

}  // namespace kvq::plotviewer::testing
