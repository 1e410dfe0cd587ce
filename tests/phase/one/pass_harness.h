// A phase-1 run context set up by hand for the data pass, the keys, the
// sampling and the item statistics: a listing, a raw data file, the master
// and calibration files in a fresh folder, and a small item design.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "common/formats/data_file.h"
#include "common/text/stop.h"
#include "one/data/data_pass.h"
#include "one/data/item_statistics.h"
#include "one/commands/run_context.h"

namespace kvq::testing {

// Item names I01, I02, ... over `lens` subtests named T1, T2, ...; every
// form carries every item at its place in the item list unless the test
// changes form_pos; every group takes every item.
inline p1::ItemDesign plain_design(const std::vector<std::int32_t>& lens, std::int32_t nform = 1,
                                   std::int32_t ngroup = 1) {
  p1::ItemDesign d;
  std::int32_t ntotal = 0;
  for (std::size_t t = 0; t < lens.size(); ++t) {
    d.test_names.push_back("T" + std::to_string(t + 1) + std::string(6, ' '));
    d.test_len.push_back(lens[t]);
    d.variant_follows.push_back(0);
    ntotal += lens[t];
  }
  for (std::int32_t j = 1; j <= ntotal; ++j) {
    char name[24];
    std::snprintf(name, sizeof name, "I%02d     ", j);
    d.item_names.emplace_back(name, 8);
  }
  for (std::int32_t g = 1; g <= ngroup; ++g) d.group_names.push_back("GROUP" + std::to_string(g) + "  ");
  for (std::int32_t f = 1; f <= nform; ++f) {
    for (std::int32_t j = 1; j <= ntotal; ++j) d.form_pos.push_back(j);
  }
  d.takes.assign(static_cast<std::size_t>(ngroup * ntotal), 1);
  d.positions = d.nto = ntotal;
  return d;
}

struct PassRun {
  TempDir dir;
  std::ostringstream console;
  p1::RunContext cx{console};
  p1::ItemDesign design;
  p1::ItemKeys keys;

  explicit PassRun(p1::ItemDesign d) : design(std::move(d)) {
    cx.units.open_text(55, dir / "job.PH1", common::How::Replace);
    cx.units.set_listing(55);
    cx.FILUNT.LISTUNIT = 55;
    p1::RUNPAR& rp = cx.RUNPAR;
    rp.NTEST = rp.NMAIN = static_cast<std::int32_t>(design.test_len.size());
    rp.NTOTAL = rp.NITEMS = design.ntotal();
    rp.NIDCHAR = 1;
    rp.NGROUP = static_cast<std::int32_t>(design.group_names.size());
    rp.NFORM = static_cast<std::int32_t>(design.form_pos.size()) / std::max(1, rp.NTOTAL);
    rp.MODEL = rp.NGROUP > 1 ? 1 : 0;
    rp.NPARM = 2;
    rp.NSAMPLE = 10000000;
    rp.ISEED = 1048593;
    cx.TITLE.NORMET = false;
    cx.FILUNT.DATATYPE = 1;
    cx.FILUNT.CMDUNIT = 5;
    open_records(1, "mf.dat", cx.FILUNT.MFUNIT, cx.FILNAM.MFNAME);
    open_records(11, "cf.dat", cx.FILUNT.CFUNIT, cx.FILNAM.CFNAME);
    keys.reset(rp.NTOTAL, false, false);
  }

  void open_records(int unit, const std::string& name, std::int32_t& u, std::string& n) {
    cx.units.open_records(unit, dir / name, common::How::Replace);
    u = unit;
    n = name;
  }

  // The raw data (and key records) in d.dat on unit 15.
  void data(const std::string& text) {
    put_file(dir / "d.dat", text);
    cx.units.open_text(15, dir / "d.dat", common::How::Existing);
    cx.FILUNT.DFUNIT = 15;
    cx.FILNAM.DFNAME = "d.dat";
  }

  // Item starting values holding their marks, thresholds 0 and
  // dispersions 1 for the provisional scores.
  p1::ItemStarts marks() const {
    const std::size_t n = static_cast<std::size_t>(cx.RUNPAR.NTOTAL);
    const std::size_t gn = static_cast<std::size_t>(cx.RUNPAR.NGROUP) * n;
    return {std::vector<float>(n, 0.00001f), std::vector<float>(n, 1.00001f),
            std::vector<float>(n, 0.00001f), std::vector<float>(n, 1.00001f),
            std::vector<float>(n, 0.0f),     std::vector<float>(gn, 0.00001f),
            std::vector<float>(gn, 0.00001f)};
  }

  // RDOBS with the data format `format`; the stop text when it stops.
  std::optional<std::string> pass(const std::string& format) {
    try {
      const common::Layout fmt(format);
      const std::vector<float> b(static_cast<std::size_t>(cx.RUNPAR.NTOTAL), 0.0f);
      const std::vector<float> a(static_cast<std::size_t>(cx.RUNPAR.NTOTAL), 1.0f);
      p1::RDOBS(cx, fmt, design, keys, b, a);
    } catch (const common::PhaseStop& s) {
      return s.text;
    }
    return std::nullopt;
  }

  std::string listing() {
    cx.units.text(55).flush();
    return get_file(dir / "job.PH1");
  }

  // The examinees of a data file of this run.
  std::vector<common::Examinee> examinees(int unit) {
    common::RecordFile& f = cx.units.records(unit);
    f.flush();
    common::DataFileReader rd(f, cx.RUNPAR.EXTPOST);
    common::DataFileHeader h;
    EXPECT_EQ(rd.read_header(h), common::DataRead::Ok);
    std::vector<common::Examinee> out;
    common::Examinee e;
    while (rd.read_examinee(e) == common::DataRead::Ok) out.push_back(e);
    return out;
  }
};

}  // namespace kvq::testing
