// RDINPT: >INPUT, the counts and the design of the run, the key files.
#include <array>

#include "command_input.h"
#include "common/text/command_keys.h"
#include "common/files/openfl.h"
#include "common/text/stop.h"
#include "readers.h"

namespace kvq::p1 {

using namespace common;

namespace {

constexpr auto kKeys = key_names(keys::kInput);
constexpr auto kSlots = fixed_slots(keys::kInput);
constexpr int kValues = first_slot(kSlots, static_cast<int>(kSlots.size()) + 1) - 1;
static_assert(kValues == 75);

constexpr int slot(int k) { return first_slot(kSlots, k); }

enum Key {
  NTO = 1, NFM, SAM, KYF, OMF, NPF, DIA, NAL, ISE, IST, SST, REO, TAK, NGR, KFN, OFN, NFN, DRI,
  DIF, ALI, PER, NFO, NID, TYP, COD, EXT
};

constexpr LayoutText kReadError =
    "(/,' ***** ERROR OCCURRED WHILE READING >INPUT',' COMMAND *****',/)";
constexpr LayoutText kNidRange =
    "(' ***** NUMBER OF SUBJECT ID CHARACTERS IS OUTSIDE',/,"
    "'       OF PERMISSIBLE RANGE, 1-30; *****')";

void first_block(RunContext& cx, Route route) {
  const RUNPAR& rp = cx.RUNPAR;
  cx.out.say(route, "(/,/,' DATA INPUT SPECIFICATIONS',/,' =========================',/,/,"
                    "' NUMBER OF FORMAT LINES',T46,I6)", {rp.NFMT});
  if (!in_range(keys::kInput[NFM - 1], rp.NFMT)) {
    cx.out.say(route, "(' ***** NUMBER OF FORMAT RECORDS IS OUTSIDE',/,"
                      "'       OF PERMISSIBLE RANGE, 1-10; RUN ABORTED *****')");
    if (route == Route::ConsoleOnly) stop_phase("");
  }
  cx.out.say(route, "(' NUMBER OF ITEMS IN INPUT STREAM',T46,I6)", {rp.NITEMS});
  cx.out.say(route, "(' NUMBER OF RESPONSE ALTERNATIVES',T46,I6)", {cx.TITLE.NALT});
  cx.out.say(route, "(' NUMBER OF SUBJECT ID CHARACTERS',T46,I6)", {rp.NIDCHAR});
  cx.out.say(route, "(' NUMBER OF GROUPS',T46,I6)", {rp.NGROUP});
  cx.out.say(route, "(' NUMBER OF TEST FORMS',T46,I6)", {rp.NFORM});
  if (rp.ALIGNED) cx.out.say(route, "(' INPUT DATA OF EACH GROUP IS ALIGNED.',/)");
}

void data_type_lines(RunContext& cx, Route route) {
  static constexpr std::array<LayoutText, 5> kTypes = {
      "(' TYPE OF DATA',T45,'NO DATA INPUT FILE PRESENT')",
      "(' TYPE OF DATA',T45,'SINGLE-SUBJECT DATA,',' NO CASE WEIGHTS')",
      "(' TYPE OF DATA',T45,'SINGLE-SUBJECT DATA, CASE WEIGHTS')",
      "(' TYPE OF DATA',T45,'NUMBER TRIED, NUMBER RIGHT DATA,',/,' ',T45,'NO CASE WEIGHTS')",
      "(' TYPE OF DATA',T45,'NUMBER TRIED, NUMBER RIGHT DATA,',/,' CASE WEIGHTS')"};
  cx.out.say(route, kTypes[static_cast<std::size_t>(cx.FILUNT.DATATYPE)]);
  if (cx.RUNPAR.EXTPOST) cx.out.say(route, "(T45,'EXTERNAL CASE POSTERIOR MEANS AND SDS')");
}

struct KeyFile {
  Key unit_key, name_key;
  std::int32_t RUNPAR::*unit;
  std::string FILNAM::*name;
  std::int32_t default_unit;
  const char* default_name;
  FileRole role;
};

// Where one key file is read: its own file opened on its unit, or the data
// file or the command file that it shares.
void assign_key(RunContext& cx, const KeyFile& k, const ScanResult& scanned,
                const ScanSlots& s) {
  FILUNT& fu = cx.FILUNT;
  FILNAM& fn = cx.FILNAM;
  std::int32_t& unit = cx.RUNPAR.*k.unit;
  std::string& name = fn.*k.name;
  name = file_name_value(cx, scanned, s, kKeys[k.name_key - 1], slot(k.name_key));
  const bool blank = trim_right(std::string_view(name).substr(0, std::min<std::size_t>(8, name.size()))).empty();
  if (unit == 0 && blank) return;
  if (blank) {
    name = k.default_name;
    if (unit == fu.DFUNIT) name = fn.DFNAME;
    if (unit == fu.CMDUNIT) name = fn.CMDNAME;
  }
  bool unit_default = false;
  if (unit == 0) {
    // The same file is told by its path, not by its spelling.
    const std::string key = same_file_key(name);
    if (key == same_file_key(fn.CMDNAME)) {
      unit = fu.CMDUNIT;
    } else if (key == same_file_key(fn.DFNAME)) {
      unit = fu.DFUNIT;
    } else {
      unit = k.default_unit;
      unit_default = true;
    }
  }
  if (unit != fu.DFUNIT && unit != fu.CMDUNIT) {
    unit = cx.files.claim(cx, k.role, unit, name, unit_default);
    OPENFL(cx.units, cx.out, name, unit, 1);
  }
}

}  // namespace

namespace {

// Step 1: the defaults in the slots and in the run records.
void set_defaults(RunContext& cx, ScanSlots& s) {
  RUNPAR& rp = cx.RUNPAR;
  const std::pair<int, double> numbers[] = {
      {NTO, rp.NTOTAL}, {NFM, 1}, {SAM, 10000000}, {KYF, 0}, {OMF, 0}, {NPF, 0}, {DIA, 0},
      {NAL, rp.NPARM >= 3 ? 5 : 1000}, {ISE, 1}, {TAK, -1}, {NGR, 1}, {NFO, 1},
      {NID, rp.NIDCHAR}, {TYP, 1}};
  for (auto [k, v] : numbers) s.value(slot(k)) = v;
  rp.ONEFORM = rp.PERSONAL = rp.EXTPOST = rp.ALIGNED = rp.NPKEY = rp.OMKEY = false;
}

// Step 2: the command found and scanned.
ScanResult scan(RunContext& cx, ScanSlots& s) {
  std::string card;
  int icmd = 0;
  if (find_command(cx, card, {"INP"}, icmd) != 0) {
    stop_with(cx, Route::ListingThenConsole, "(/,' ***** >INPUT COMMAND LINE NOT FOUND *****',/)",
              "RUN ABORTED");
  }
  const ScanResult scanned = scan_command(cx, card, kKeys, kSlots, s);
  if (scanned.status != 0) stop_with(cx, Route::ListingThenConsole, kReadError, "RUN ABORTED");
  return scanned;
}

// Step 3: the counts, the design and the seed.
void take_values(const ScannedCommand& in) {
  RunContext& cx = in.cx;
  RUNPAR& rp = cx.RUNPAR;
  FILUNT& fu = cx.FILUNT;
  rp.NITEMS = in.integer(NTO);
  rp.NFMT = in.integer(NFM);
  rp.NSAMPLE = in.integer(SAM);
  rp.KFUNIT = in.integer(KYF);
  rp.OFUNIT = in.integer(OMF);
  rp.NFUNIT = in.integer(NPF);
  cx.TITLE.NALT = in.integer(NAL);
  rp.NTAKE = in.integer(TAK);
  rp.NGROUP = in.integer(NGR);
  rp.NFORM = in.integer(NFO);
  rp.NIDCHAR = in.integer(NID);
  const std::int32_t ise = in.integer(ISE);
  rp.PERSONAL = in.bare(PER);
  rp.EXTPOST = in.bare(EXT);

  rp.MODEL = in.bare(DRI) ? 3 : in.bare(DIF) ? 2 : rp.NGROUP > 1 ? 1 : 0;
  rp.ALIGNED = in.bare(ALI) && rp.MODEL >= 2;

  rp.ONEFORM = !in.given(NFO);
  if (in.given(NFO) && rp.NFORM == 1) {
    stop_with(cx, Route::ConsoleThenListing, "(' NFORMS MUST BE  2  OR GREATER.  JOB ABORTED')", "");
  }
  if (!in.given(REO) && rp.NFORM < 2) {
    rp.ONEFORM = true;
    rp.NFORM = 1;
  }

  if (fu.MFDISP != 1) fu.DATATYPE = in.integer(TYP);
  // The seed's arithmetic wraps in 32 bits.
  rp.ISEED = static_cast<std::int32_t>(2u * static_cast<std::uint32_t>(ise) + 1048593u);
}

// Step 5: the type of data and where it comes from.
void data_source(RunContext& cx) {
  const FILUNT& fu = cx.FILUNT;
  if (fu.DATATYPE > 4 || fu.DATATYPE < 0) {
    stop_with(cx, Route::ListingThenConsole, "(' TYPE OF DATA',T45,'DATA TYPE NUMBER OUT OF RANGE')",
              " RUN ABORTED");
  }
  data_type_lines(cx, Route::ListingOnly);
  data_type_lines(cx, Route::ConsoleOnly);
  // Without raw data the run reads a master data file that an earlier run
  // made; one that this run was to create would be read empty.
  if (fu.DATATYPE == 0 && fu.MFDISP != 1 && fu.MFDISP != 3) {
    stop_with(cx, Route::ListingThenConsole,
              "(' ***** NO DATA INPUT FILE AND NO PREVIOUSLY-CREATED MASTER',/,"
              "'       DATA FILE (MFNAME IN THE GLOBAL COMMAND); *****')",
              " RUN ABORTED");
  }
}

// Step 6: the sample and the subjects taken.
void sample_lines(RunContext& cx) {
  RUNPAR& rp = cx.RUNPAR;
  cx.out.say(Route::ListingThenConsole,
             "(' MAXIMUM SAMPLE SIZE FOR ITEM CALIBRATION',T42,I10)", {rp.NSAMPLE});
  if (rp.NTAKE < 1) cx.out.say(Route::ListingThenConsole, "(' ALL SUBJECTS INCLUDED IN RUN')");
  if (rp.NTAKE > 0) {
    cx.out.say(Route::ListingThenConsole, "(' TAKE ONLY FIRST OBSERVATIONS, MAXIMUM OF',T42,I10)",
               {rp.NTAKE});
  }
  if (rp.PERSONAL) cx.out.say(Route::ListingThenConsole, "(' SUBJECTS HAVE PERSONALIZED TESTS')");
}

// Step 7: counts that later steps size their tables by.
void check_counts(RunContext& cx) {
  const RUNPAR& rp = cx.RUNPAR;
  if (!in_range(keys::kInput[NID - 1], rp.NIDCHAR)) {
    stop_with(cx, Route::ListingThenConsole, kNidRange, "RUN ABORTED");
  }
  struct Least {
    const char* what;
    std::int32_t value, least;
  };
  const Least least[] = {
      {"NUMBER OF ITEMS IN INPUT STREAM", rp.NITEMS, 1},
      {"NUMBER OF GROUPS", rp.NGROUP, 1},
      {"NUMBER OF RESPONSE ALTERNATIVES", cx.TITLE.NALT, rp.NPARM >= 3 ? 2 : 1},
  };
  for (const Least& l : least) {
    if (l.value < l.least) {
      stop_with(cx, Route::ListingThenConsole, "(' ***** ',A,' IS BELOW',I2,'; *****')",
                "RUN ABORTED", {l.what, l.least});
    }
  }
  // The largest numbers the fields of the result files and listings hold:
  // a group number in three columns (the score file, its plot file, the
  // listings), a form number in four (the listings).
  struct Most {
    const char* what;
    std::int32_t value, most;
    const char* where;
  };
  const Most most[] = {
      {"NUMBER OF GROUPS", rp.NGROUP, 999, "GROUP NUMBER THE SCORE FILE AND THE LISTINGS HOLD"},
      {"NUMBER OF TEST FORMS", rp.NFORM, 9999, "FORM NUMBER THE LISTINGS HOLD"},
  };
  for (const Most& m : most) {
    if (m.value > m.most) {
      stop_with(cx, Route::ListingThenConsole,
                "(/,' ***** ',A,',',I11,', IS ABOVE ',I0,',',/,'       THE LARGEST ',A,' *****',/)",
                "RUN ABORTED", {m.what, m.value, m.most, m.where});
    }
  }
}

}  // namespace

void RDINPT(RunContext& cx) {
  ScanSlots s(kValues);
  set_defaults(cx, s);
  const ScanResult scanned = scan(cx, s);
  take_values(ScannedCommand{cx, s, kKeys, kSlots, kReadError});

  first_block(cx, Route::ListingOnly);
  first_block(cx, Route::ConsoleOnly);
  // Step 4: the key files.
  static constexpr KeyFile kKeyFiles[] = {
      {KYF, KFN, &RUNPAR::KFUNIT, &FILNAM::KFNAME, 16, "KF.DAT", FileRole::AnswerKey},
      {OMF, OFN, &RUNPAR::OFUNIT, &FILNAM::OFNAME, 18, "OF.DAT", FileRole::OmitKey},
      {NPF, NFN, &RUNPAR::NFUNIT, &FILNAM::NFNAME, 17, "NF.DAT", FileRole::NotPresentedKey}};
  for (const KeyFile& k : kKeyFiles) assign_key(cx, k, scanned, s);

  data_source(cx);
  sample_lines(cx);
  cx.RUNPAR.NPKEY = cx.RUNPAR.NFUNIT > 0;
  cx.RUNPAR.OMKEY = cx.RUNPAR.OFUNIT > 0;
  // >GLOBAL OMITS says how omits are scored; without an omit key no
  // response is one, whatever the listing said of their scoring.
  if ((cx.TITLE.OMITRECIP || cx.TITLE.OMITASYMP) && !cx.RUNPAR.OMKEY) {
    cx.out.say(Route::ListingThenConsole,
               "(/,' **** WARNING  OMITS GIVEN WITHOUT AN OMIT KEY (OFNAME OR OMFILE):',/,"
               "15X,'NO RESPONSE IS TREATED AS OMITTED')");
  }
  cx.out.say(Route::ListingThenConsole, "(/,/)");
  check_counts(cx);
}

}  // namespace kvq::p1
