/*
 * Carries a run through data input: the item design and starting values are gathered from the
 * run's workspace and tables, keys and observations are read when the run has a data type, and
 * item statistics follow. The run's group tables vary fastest over groups while the design and the
 * starts vary fastest over items, so the helpers transpose on the way in and on the way back.
 */
#include "one/data/data_input.h"

#include "one/data/keys.h"
#include "one/data/mfsamp.h"

namespace kvq::p1 {

using namespace common;

ItemDesign run_item_design(RunContext& cx, std::int32_t positions) {
  const RUNPAR& rp = cx.RUNPAR;
  const WSPNTR& w = cx.WSPNTR;
  const ItemTables& it = cx.items;
  ItemDesign d;
  d.positions = positions;
  d.nto = rp.NITEMS;
  const CharView tnames = cx.ws.CW8(w.TESTNAME, rp.NTEST);
  const View1<std::int32_t> tlen = cx.ws.IW(w.TESTLEN, rp.NTEST);
  for (std::int32_t t = 1; t <= rp.NTEST; ++t) {
    d.test_names.emplace_back(tnames.str(t));
    d.test_len.push_back(tlen(t));
    d.variant_follows.push_back(cx.VARFLAG[static_cast<std::size_t>(t - 1)]);
  }
  const CharView inames = cx.ws.CW8(w.ITEMNAME, rp.NTOTAL);
  for (std::int32_t j = 1; j <= rp.NTOTAL; ++j) d.item_names.emplace_back(inames.str(j));
  const CharView gnames = cx.ws.CW8(w.GROUPNAME, rp.NGROUP);
  for (std::int32_t g = 1; g <= rp.NGROUP; ++g) d.group_names.emplace_back(gnames.str(g));
  // FORMPOS runs over the items first, as ours does; INGRP over the groups.
  d.form_pos = it.FORMPOS;
  const std::size_t ntotal = static_cast<std::size_t>(rp.NTOTAL);
  const std::size_t ngroup = static_cast<std::size_t>(rp.NGROUP);
  d.takes.assign(ngroup * ntotal, 0);
  for (std::size_t j = 0; j < ntotal; ++j) {
    for (std::size_t g = 0; g < ngroup; ++g) {
      // With 2 groups and 3 items, item j = 2 of group g = 0 is read from INGRP[4] and stored in
      // takes[2]; any nonzero entry becomes 1.
      d.takes[g * ntotal + j] = it.INGRP[j * ngroup + g] != 0 ? 1 : 0;
    }
  }
  return d;
}

namespace {

// The DIF group tables run over the groups first; ours over the items.
std::vector<float> by_item(const std::vector<float>& v, std::size_t ngroup, std::size_t ntotal) {
  std::vector<float> out(v.size());
  // An empty table gives an empty result, as the condition stops the loop before v is indexed; a
  // table that is not empty must hold ngroup * ntotal values.
  for (std::size_t j = 0; j < ntotal && !v.empty(); ++j) {
    for (std::size_t g = 0; g < ngroup; ++g) out[g * ntotal + j] = v[j * ngroup + g];
  }
  return out;
}

// The inverse of by_item: applying one after the other restores the first order.
std::vector<float> by_group(const std::vector<float>& v, std::size_t ngroup, std::size_t ntotal) {
  std::vector<float> out(v.size());
  for (std::size_t j = 0; j < ntotal && !v.empty(); ++j) {
    for (std::size_t g = 0; g < ngroup; ++g) out[j * ngroup + g] = v[g * ntotal + j];
  }
  return out;
}

}  // namespace

ItemStarts run_item_starts(const RunContext& cx) {
  const ItemTables& it = cx.items;
  const std::size_t ngroup = static_cast<std::size_t>(cx.RUNPAR.NGROUP);
  const std::size_t ntotal = static_cast<std::size_t>(cx.RUNPAR.NTOTAL);
  // The values are matched to the members of ItemStarts by position, so their order here must
  // follow the struct's.
  return {it.ITEMINT, it.ITEMSLO, it.ITEMTHR, it.ITEMDIS, it.ITEMGUE,
          by_item(it.DIFPAR, ngroup, ntotal), by_item(it.DIFPARSE, ngroup, ntotal)};
}

// Undoes run_item_starts, so a table added to one must be added to the other, with the same
// transposition if it runs over groups.
void store_item_starts(RunContext& cx, const ItemStarts& s) {
  ItemTables& it = cx.items;
  const std::size_t ngroup = static_cast<std::size_t>(cx.RUNPAR.NGROUP);
  const std::size_t ntotal = static_cast<std::size_t>(cx.RUNPAR.NTOTAL);
  it.ITEMINT = s.intercept;
  it.ITEMSLO = s.slope;
  it.ITEMTHR = s.threshold;
  it.ITEMDIS = s.dispersion;
  it.ITEMGUE = s.asymptote;
  it.DIFPAR = by_group(s.group_intercept, ngroup, ntotal);
  it.DIFPARSE = by_group(s.group_threshold, ngroup, ntotal);
}

void DATAIN(RunContext& cx, std::int32_t positions) {
  const FILUNT& fu = cx.FILUNT;
  const RUNPAR& rp = cx.RUNPAR;
  const ItemDesign design = run_item_design(cx, positions);
  ItemStarts starts = run_item_starts(cx);
  if (fu.DATATYPE > 0) {
    const Layout format = compile_data_format(cx);
    warn_format_reach(cx, format, RecordFields::of_run(rp, fu.DATATYPE, design.positions));
    ItemKeys keys;
    read_keys(cx, format, design, keys);
    // The key blocks of the workspace hold what was read.
    const WSPNTR& w = cx.WSPNTR;
    // The index k pairs these blocks with keys.cell, so both must keep the same order of key
    // kinds.
    const std::int32_t blocks[] = {w.KEYANS, w.KEYNP, w.KEYOMIT};
    for (int k = 0; k < 3; ++k) {
      const auto& cells = keys.cell[static_cast<std::size_t>(k)];
      // A kind without a workspace block, or with no cells read, is skipped; indexing an empty
      // cell list below would run past its end.
      if (blocks[k] <= 0 || cells.empty()) continue;
      const CharView view = cx.ws.CW4(blocks[k], rp.NTOTAL);
      for (std::int32_t j = 1; j <= rp.NTOTAL; ++j) {
        const Cell4& c = cells[static_cast<std::size_t>(j - 1)];
        view.set(j, std::string_view(c.data(), 4));
      }
    }
    RDOBS(cx, format, design, keys, starts.threshold, starts.dispersion);
  }
  // This stands outside the data type test, so a run that reads no observations here still reaches
  // it when CFDISP is 0 or 2.
  if (fu.CFDISP == 0 || fu.CFDISP == 2) MFSAMP(cx, design);
  item_statistics(cx, design, starts);
  // Storing comes last so that the run's tables receive the starts as they stand after
  // item_statistics.
  store_item_starts(cx, starts);
}

}  // namespace kvq::p1
