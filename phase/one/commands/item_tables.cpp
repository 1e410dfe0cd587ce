#include "item_tables.h"

#include <algorithm>

#include "item_stats.h"

namespace kvq::p1 {

void ItemTables::create(std::int32_t ntotal, std::int32_t nform, std::int32_t ngroup,
                        std::int32_t model) {
  const auto n = static_cast<std::size_t>(std::max(ntotal, 0));
  const auto forms = static_cast<std::size_t>(std::max(nform, 0));
  const auto groups = static_cast<std::size_t>(std::max(ngroup, 0));
  for (std::vector<std::int32_t>* v : {&ITEMNUM, &ITEMLIN, &ITEMFIX}) v->assign(n, 0);
  for (std::vector<float>* v : {&ITEMINT, &SEINT, &ITEMSLO, &SESLO, &ITEMTHR, &SETHR, &ITEMDIS,
                                &SEDIS, &ITEMGUE, &SEGUE, &ITEMSIX, &SESIX}) {
    v->assign(n, 0.0f);
  }
  NUMCOPY.clear();
  FORMPOS.assign(n * forms, 0);
  INGRP.assign(groups * n, 0);
  MIDPOW.assign(groups * groups, 0.0);
  GROUPLEN.assign(groups, 0);
  // The DIF values start at the mark of a value not given: the item
  // statistics replace them, and a run that reads a previous item file hands
  // them to phase 2 marked so.
  const std::size_t dif = model == 2 ? groups * n : 0;
  DIFPAR.assign(dif, kNotGiven);
  DIFPARSE.assign(dif, kNotGiven);
  const std::size_t drift = model == 3 ? n : 0;
  for (std::vector<double>* v : {&DRIFTA, &DRIFTB, &DRIFTC}) v->assign(drift, 0.0);
}

}  // namespace kvq::p1
