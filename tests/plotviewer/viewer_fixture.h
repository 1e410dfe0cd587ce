// Plot folders for the viewer tests: the phase programs run once per test
// program on our example jobs, and small plot files of our own written
// record for record in the phases' layouts.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>

#include <memory>
#include <filesystem>
#include <map>
#include <string>

#include "support/phase_programs.h"
#include "support/plot_files.h"
#include "platform/prompts.h"
#include "qt_printers.h"
#include "plotviewer/viewer/windows.h"

namespace kvq::plotviewer::testing {

namespace fs = std::filesystem;
using namespace kvq::plotdata::testing;

// Runs the three phases on a copy of examples/<job> in a folder of its own,
// kept for the whole test program; empty when a phase is missing or fails.
inline fs::path real_run(const std::string& job) {
  static std::map<std::string, std::unique_ptr<kvq::testing::TempDir>> runs;
  if (const auto it = runs.find(job); it != runs.end()) return it->second ? it->second->path() : fs::path();
  auto& dir = runs[job];
  if (!kvq::testing::have_programs()) return {};
  dir = std::make_unique<kvq::testing::TempDir>();
  for (const auto& e : fs::directory_iterator(fs::path(KVQ_SOURCE_DIR) / "examples" / job))
    fs::copy_file(e.path(), dir->path() / e.path().filename());
  if (!kvq::testing::run_phases(*dir, job)) {
    dir.reset();
    return {};
  }
  return dir->path();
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
  // A page tells what it could not read once it is built and control is
  // back in the event loop: both happen here.
  PlotPage* built(PlotPage* p) {
    if (p) p->chart().ensure_built();
    QCoreApplication::sendPostedEvents();
    return p;
  }
  PlotPage* open(int kind) {
    win_->command(kind);
    return built(win_->page());
  }
  PlotPage* next(bool forward = true) {
    win_->step_page(forward);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return built(win_->page());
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
