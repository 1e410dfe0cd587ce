#include "phase_body.h"

#include <string>
#include <vector>

#include "common/files/openfl.h"
#include "three/commands/fields.h"
#include "three/commands/item_params.h"
#include "three/commands/score_command.h"

namespace kvq::p3 {

using namespace common;

namespace {

void both(RunContext& cx, LayoutText layout, std::initializer_list<Arg> a = {}) {
  cx.out.say(Route::ListingThenConsole, layout, a);
}

void scoring_banner(RunContext& cx) {
  both(cx, "('1',/,/,/,24X,'******************************',/,/,"
           "24X,'           SCORING            ',/,/,"
           "24X,'******************************',/,/)");
}

// A list of pointers under its heading, ten to a line in fields of 7.
void pointer_list(RunContext& cx, LayoutText layout, const std::vector<std::int32_t>& p) {
  const std::vector<Arg> a(p.begin(), p.end());
  cx.out.write(Route::ListingThenConsole, Layout::get(layout), a);
}

void write_test_file_title(RunContext& cx) {
  const int unit = cx.RUNPAR.TST.unit;
  cx.units.rewind(unit);
  const std::vector<std::string> words = title_words(cx.RUNPAR.TITLE);
  const std::vector<Arg> a(words.begin(), words.end());
  write_formatted(Layout::get("(20A4,/,20A4)"), a, cx.units.out(unit).line, cx.units.out(unit));
}

// The test names of the main tests first: a test that follows one whose
// variant flag is 1 is a variant test and is passed over.
void compact_test_names(RUNPAR3& rp) {
  std::vector<std::string> names;
  for (int t = 0; t < rp.NTEST; ++t) {
    const auto k = static_cast<std::size_t>(t);
    if (t > 0 && rp.VARFLAG[k - 1] == 1) continue;
    names.push_back(rp.TESTNAME[k]);
  }
  for (std::size_t k = 0; k < names.size(); ++k) rp.TESTNAME[k] = names[k];
}

void print_items(RunContext& cx) {
  both(cx, "(/,/,' ITEM PARAMETERS AFTER EDITTING',/,/,1X,'  TEST    INTERCEPT     SLOPE    "
           "ASYMPTOTE  ')");
  const ITEMS3& it = cx.ITEMS;
  std::size_t i = 0;
  for (int t = 0; t < cx.RUNPAR.NMAIN; ++t) {
    const auto k = static_cast<std::size_t>(t);
    for (std::int32_t j = 0; j < it.ITLN2[k]; ++j, ++i) {
      both(cx, "(1X,A8,3F12.3)", {cx.RUNPAR.TESTNAME[k], it.IINT[i], it.ISLO[i], it.IGUE[i]});
    }
  }
}

}  // namespace

Pointers3 POINT3(RunContext& cx) {
  const SCOPAR& s = cx.SCORE;
  Workspace& ws = cx.ws;
  Pointers3 p;
  if (s.DIA > 0) {
    pointer_list(cx, "(/,' POINTERS FOR PHASE3:',/,/,'    IPMN   IPSD  INQPT     IA     IB',"
                     "(/,1X,10I7))",
                 {0, 0, 0, 0, 0});
  }
  CHRSPC(ws, cx.out, p.IKEY, 4, cx.RUNPAR.NTOTAL, ws.CHARNEXT, ws.CHARSIZE);
  CHRSPC(ws, cx.out, p.IIDN, 4, cx.RUNPAR.NIDCHAR, ws.CHARNEXT, ws.CHARSIZE);
  p.IBASE2 = ws.NUMNEXT;
  if (s.DIA > 0) {
    pointer_list(cx, "(/,'   ITLN2   IKEY   IINT   ISLO   IGUE   IIDN   ITRI',"
                     "'   IRTI   ITRT   IRTT   IABL  IABSE IBASE2    IMN','    ISD   ISSQ',"
                     "(/,1X,10I7))",
                 {0, p.IKEY, 0, 0, 0, p.IIDN, 0, 0, 0, 0, 0, 0, p.IBASE2, 0, 0, 0});
  }
  if (s.METHOD == 2) {
    if (s.DIA > 0) {
      pointer_list(cx, "(/,'     ILK   IQPT   IQWT  IPOST  IPTAB  IQTAB',(/,1X,10I7))",
                   {0, 0, 0, 0, 0, 0});
    }
  } else if (s.METHOD == 1 && s.DIA > 0) {
    pointer_list(cx, "(/,'    IHRD   IESY',(/,1X,10I7))", {0, 0});
  }
  return p;
}

void refuse_dif_model(RunContext& cx) {
  scoring_banner(cx);
  both(cx, "(' ',14X,'*****THE DIF MODEL CANNOT BE SCORED*****')");
}

void refuse_drift_model(RunContext& cx) {
  scoring_banner(cx);
  both(cx, "(' ',14X,'*****SCORING OF THE DRIFT MODEL IS NOT',' YET AVAILABLE*****')");
}

BodyEnd PHASE3(RunContext& cx, LaterSteps& later) {
  RUNPAR3& rp = cx.RUNPAR;
  SCOPAR& s = cx.SCORE;
  Workspace& ws = cx.ws;

  // Steps 1 to 4.
  if (rp.TST.named()) write_test_file_title(cx);
  rp.CASEWT = rp.NWGHT == 1 || rp.NWGHT == 3;
  if (rp.NTEST != rp.NMAIN) compact_test_names(rp);

  // Step 5: a job under the DIF or the DRIFT model never gets here: the
  // driver refuses it from the interface file's model.

  // Step 6: the scanner's character area is a block given back afterwards.
  {
    const std::int32_t nv = 3 * rp.NMAIN + 2 * rp.NMAIN * rp.NGROUP + 13;
    std::int32_t next = ws.CHARNEXT, p = 0;
    CHRSPC(ws, cx.out, p, 8, nv + 22, next, ws.CHARSIZE);
  }
  RDSCOR(cx);

  // Step 7.
  if (!s.read) return BodyEnd::Incomplete;
  if (s.RSCTYPE + s.PRINT + rp.SFDISP + (s.STA ? 1 : 0) + s.INFO <= 0) return BodyEnd::Complete;
  if (s.CSA && rp.CFUNIT != rp.MFUNIT && !cx.units.connected(rp.CFUNIT)) {
    OPENFL(cx.units, cx.out, rp.CFNAME, rp.CFUNIT, 1);  // the missing file's message and stop
  }

  // Steps 8 to 10.
  POINT3(cx);
  RDPARM(cx);
  if (s.DIA > 0) print_items(cx);

  // Steps 11 and 12 (the DRIFT model refused by the driver).
  scoring_banner(cx);

  // Steps 13 to 16.
  if (s.METHOD == 2) later.EAPSET(cx);
  if (s.METHOD == 1) later.HARDEZ(cx);
  if (s.RSCTYPE > 0 || s.PRINT + rp.SFDISP + (s.STA ? 1 : 0) > 0) later.SCORE3(cx);
  if (s.RSCTYPE > 0) later.RESCPR(cx);

  // Steps 17 and 18.
  if (s.INFO > 0 && rp.COV.flag < 2 && !rp.COVFLAG) {
    both(cx, "(/,/,' ----> ITEM COVARIANCE FILE IS NOT AVAILABLE; INFORMATION ANALYSIS "
             "SUPRESSED.')");
    return BodyEnd::Complete;
  }
  if (s.INFO > 0) {
    both(cx, "('1',/,/,/,24X,'******************************',/,/,"
             "24X,'     INFORMATION ANALYSIS     ',/,/,"
             "24X,'******************************',/,/,/)");
    later.FORMDF(cx);
    std::int32_t p = 0;
    CHRSPC(ws, cx.out, p, 4, 64, ws.CHARNEXT, ws.CHARSIZE);
    later.INFO3(cx);
  }
  return BodyEnd::Complete;
}

}  // namespace kvq::p3
