// A cycle listing of a two-item subtest over one or more groups, whose
// console lines the tests read back.
#pragma once

#include <sstream>
#include <string>

#include "two/run/run_context2.h"
#include "two/run/subtest_cycles.h"

namespace kvq::p2::testing {

struct ListingBench {
  std::ostringstream console;
  RunContext cx{console};
  Subtest st;
  CalibProblem pb;
  CalibOptions o;
  bool ready = false;

  explicit ListingBench(int ngroup = 1) {
    ready = cx.ws.create(4096, 4096);
    cx.tab.GROUPNAME.assign(static_cast<std::size_t>(ngroup), "GROUP1  ");
    st.KNGROUP = ngroup;
    st.name = "TESTA   ";
    st.KITM = st.NITT = 2;
    st.first = 1;
    st.NAM = {"ITEM0001", "ITEM0002"};
    pb.nqpt = 5;
    pb.ngroup = ngroup;
    pb.nmain = pb.nitt = 2;
    pb.resize();
  }

  // The console after the listing took the record `r`.
  std::string show(const CycleRecord& r) {
    CycleListing listing(cx, st, o, 1);
    listing.on_cycle(r, pb);
    return console.str();
  }
};

}  // namespace kvq::p2::testing
