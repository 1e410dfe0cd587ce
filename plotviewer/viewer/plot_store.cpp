#include "plotviewer/viewer/plot_store.h"

#include <system_error>

#include "core/plot_records.h"

namespace kvq::plotviewer {

PlotStore::PlotStore() : PlotStore([](const std::string& path) { return plotdata::PlotRecords::load(path); }) {}

PlotStore::PlotStore(Reader reader) : reader_(std::move(reader)) {}

PlotStore::~PlotStore() = default;
PlotStore::PlotStore(PlotStore&&) noexcept = default;
PlotStore& PlotStore::operator=(PlotStore&&) noexcept = default;

std::optional<PlotStore::Stamp> PlotStore::stamp_of(const std::string& path) {
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  const auto written = std::filesystem::last_write_time(path, ec);
  if (ec) return std::nullopt;
  return Stamp{size, written};
}

plotdata::PlotRecords* PlotStore::records(const std::string& path) {
  const auto it = files_.find(path);
  if (it != files_.end() && it->second.checked) return it->second.records.get();
  // The stamp is taken before the read: a file written while it is read
  // then differs at the next look and is read again.
  const auto stamp = stamp_of(path);
  if (it != files_.end() && it->second.stamp == stamp) {
    it->second.checked = true;
    return it->second.records.get();
  }
  Entry& e = files_[path];
  e.stamp = stamp;
  auto read = reader_(path);
  e.records = read ? std::make_unique<plotdata::PlotRecords>(std::move(*read)) : nullptr;
  e.checked = true;
  ++reads_;
  return e.records.get();
}

void PlotStore::new_page() {
  for (auto& [path, e] : files_) e.checked = false;
}

void PlotStore::forget() { files_.clear(); }

}  // namespace kvq::plotviewer
