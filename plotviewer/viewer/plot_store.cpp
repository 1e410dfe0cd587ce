/*
 * Keeps the records of plot files by path and decides when a kept copy may still be handed out.
 * records() returns an entry already looked at for the current page, else compares its stamp with
 * the disk and reads on a difference; new_page() clears the looked-at marks, and forget() drops
 * the entries with their records.
 */
#include "plotviewer/viewer/plot_store.h"

#include <sys/stat.h>

#include "core/plot_records.h"

namespace kvq::plotviewer {

PlotStore::PlotStore() : PlotStore([](const std::string& path) { return plotdata::PlotRecords::load(path); }) {}

PlotStore::PlotStore(Reader reader) : reader_(std::move(reader)) {}

PlotStore::~PlotStore() = default;
PlotStore::PlotStore(PlotStore&&) noexcept = default;
PlotStore& PlotStore::operator=(PlotStore&&) noexcept = default;

std::optional<PlotStore::Stamp> PlotStore::stamp_of(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  const auto ns = [](const struct timespec& t) {
    return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
  };
  return Stamp{std::uint64_t(st.st_dev), std::uint64_t(st.st_ino), std::uintmax_t(st.st_size),
               ns(st.st_mtim), ns(st.st_ctim)};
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
  // A failed read is kept as null under its stamp, so an absent file, whose stamp stays empty, is
  // not tried again until it appears or forget() is called.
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
