/*
 * Converts the layout B records between structs and bytes, and writes or reads the six in order.
 * The bytes carry no field tags, so put and take for a record must name the same fields in the
 * same sequence. Most tables of B6 are stored without lengths; their sizes come from B1 and B5,
 * which must be read first. Reading carries one status through its steps, and the first failure
 * turns the later ones into no-ops.
 */
#include "common/formats/interface_b.h"

#include <stdexcept>

namespace kvq::common::t99 {

namespace {

// Reads a table of integers into `v` (sized by the caller); an empty table
// reads nothing.
void take_all(RecordIn& in, std::vector<std::int32_t>& v) {
  if (!v.empty()) in.i4s(v);
}

void put_name(RecordOut& out, const std::string& s, std::size_t len = kNameLength) {
  out.chars(s, len);
}

// The string keeps its padding, so a 128-byte field gives 128 characters whatever its text;
// seal_names trims before it hashes.
void take_text(RecordIn& in, std::string& s, std::size_t len = kNameLength) {
  s.assign(len, ' ');
  in.chars(s.data(), len);
}

// Multiplies in 64 bits, so two 32-bit counts cannot overflow; a product of zero or less gives 0.
// For 2 groups and 40 items TAKEN must hold 80 entries.
std::size_t count(std::int64_t a, std::int64_t b = 1) {
  const std::int64_t n = a * b;
  return static_cast<std::size_t>(n > 0 ? n : 0);
}

// One field list serves both directions: R is const for RecordOut and writable for RecordIn, so
// the two cannot drift apart.
template <class Stream, class R>
void b5_fields(Stream& s, R& r) {
  s.i4(r.NALT).i4(r.NCALIB).logical(r.NORMET).logical(r.OMITRECIP).r4(r.QLOW).r4(r.QHIGH)
      .i4(r.NGROUP_NTOTAL).i4(r.NITEMS).logical(r.OMITASYMP);
}

}  // namespace

// The 26 integers, the title and the five names make 104 + 160 + 640 = 904 bytes, the length
// is_layout_b looks for. A field added here must also go into take and kBytes.
void put(RecordOut& out, const RecordB1& r) {
  for (std::int32_t v : {r.MFUNIT, r.CFUNIT, r.IFUNIT, r.SFUNIT, r.POSUNIT, r.MFDISP, r.CFDISP,
                         r.IFDISP, r.SFDISP, r.POSFLAG, r.NTEST, r.NTOTAL, r.NIDCHAR, r.NPARM,
                         r.NSU, r.NWGHT, r.NMAIN, r.NFORM, r.TESTLEN_ptr, r.TESTNAME_ptr,
                         r.TESTCODE_ptr, r.NGROUP, r.MODEL, r.VARFLAG_ptr, r.CMDUNIT, r.LIST3}) {
    out.i4(v);
  }
  put_name(out, r.TITLE, kTitleLength);
  for (const std::string* s : {&r.MFNAME, &r.CFNAME, &r.IFNAME, &r.SFNAME, &r.POSNAME}) {
    put_name(out, *s);
  }
}

void take(RecordIn& in, RecordB1& r) {
  for (std::int32_t* v : {&r.MFUNIT, &r.CFUNIT, &r.IFUNIT, &r.SFUNIT, &r.POSUNIT, &r.MFDISP,
                          &r.CFDISP, &r.IFDISP, &r.SFDISP, &r.POSFLAG, &r.NTEST, &r.NTOTAL,
                          &r.NIDCHAR, &r.NPARM, &r.NSU, &r.NWGHT, &r.NMAIN, &r.NFORM,
                          &r.TESTLEN_ptr, &r.TESTNAME_ptr, &r.TESTCODE_ptr, &r.NGROUP, &r.MODEL,
                          &r.VARFLAG_ptr, &r.CMDUNIT, &r.LIST3}) {
    in.i4(*v);
  }
  take_text(in, r.TITLE, kTitleLength);
  for (std::string* s : {&r.MFNAME, &r.CFNAME, &r.IFNAME, &r.SFNAME, &r.POSNAME}) {
    take_text(in, *s);
  }
}

void put(RecordOut& out, const RecordB3& r) {
  for (const std::string* s : {&r.CMDNAME, &r.PH3NAME, &r.T02, &r.T03, &r.T14, &r.T97, &r.T88,
                               &r.T96, &r.T98, &r.T94, &r.T95}) {
    put_name(out, *s);
  }
}

void take(RecordIn& in, RecordB3& r) {
  for (std::string* s : {&r.CMDNAME, &r.PH3NAME, &r.T02, &r.T03, &r.T14, &r.T97, &r.T88, &r.T96,
                         &r.T98, &r.T94, &r.T95}) {
    take_text(in, *s);
  }
}

void put(RecordOut& out, const RecordB5& r) { b5_fields(out, r); }
void take(RecordIn& in, RecordB5& r) { b5_fields(in, r); }

// IFSUMS is left out because put writes its count beside it. TEST_GM and TEST_MB must match in
// length, since one count stands for both, and are either empty or hold one entry per main test.
bool RecordB6::fits(const SizesB& n) const {
  return SEL.size() == count(n.NMAIN) && TAKEN.size() == count(n.NGROUP, n.NTOTAL) &&
         FORMPOS.size() == count(n.NFORM, n.NTOTAL) && ITEMINT.size() == count(n.NTOTAL) &&
         COVCOUNT.size() == count(n.NTEST) && ITEMNUM.size() == count(n.NITEMS) &&
         ITEMNAME.size() == count(n.NITEMS) && GROUPNAME.size() == count(n.NGROUP) &&
         TEST_MB.size() == TEST_GM.size() && (TEST_GM.empty() || TEST_GM.size() == count(n.NMAIN));
}

void put(RecordOut& out, const RecordB6& r, const SizesB& n) {
  if (!r.fits(n)) throw std::invalid_argument("interface record B6 not sized for the run");
  out.i4s(r.SEL).logicals(r.TAKEN).i4s(r.FORMPOS).i4s(r.ITEMINT).i4s(r.COVCOUNT).i4s(r.ITEMNUM);
  for (const std::string& s : r.ITEMNAME) out.chars(s, 8);
  for (const std::string& s : r.GROUPNAME) out.chars(s, 8);
  out.logical(r.SELECTED).i4(r.REF).logical(r.PERSONAL).logical(r.CALIBRATED)
      .logical(r.EXTPOST).r8(r.RASCH_DIVISOR).r8(r.RASCH_SHIFT).logical(r.RASCH);
  out.i4(static_cast<std::int32_t>(r.TEST_GM.size())).r8s(r.TEST_GM).r8s(r.TEST_MB);
  out.i4(r.NAMESEAL).i4(r.MFSUM).i4(r.CFSUM).i4(r.CMDSUM);
  out.i4(static_cast<std::int32_t>(r.IFSUMS.size())).i4s(r.IFSUMS);
}

void take(RecordIn& in, RecordB6& r, const SizesB& n) {
  // Each table is sized and read before the next, so that no count asks
  // for more than the rest of the record holds.
  const std::pair<std::vector<std::int32_t>*, std::int64_t> tables[] = {
      {&r.SEL, n.NMAIN},
      {&r.TAKEN, std::int64_t{n.NGROUP} * n.NTOTAL},
      {&r.FORMPOS, std::int64_t{n.NFORM} * n.NTOTAL},
      {&r.ITEMINT, n.NTOTAL},
      {&r.COVCOUNT, n.NTEST},
      {&r.ITEMNUM, n.NITEMS}};
  // The products are 64-bit, so damaged counts of 70000 x 70000 reach entries() as 4900000000, not
  // as a wrapped, smaller number.
  for (auto [v, entries] : tables) {
    v->assign(in.entries(entries, 4), 0);
    take_all(in, *v);
  }
  // TAKEN was read as plain integers, so any nonzero value is brought to the -1 that stands for
  // true.
  for (std::int32_t& x : r.TAKEN) x = x != 0 ? -1 : 0;
  r.ITEMNAME.assign(in.entries(n.NITEMS, 8), std::string());
  for (std::string& s : r.ITEMNAME) take_text(in, s, 8);
  r.GROUPNAME.assign(in.entries(n.NGROUP, 8), std::string());
  for (std::string& s : r.GROUPNAME) take_text(in, s, 8);
  in.logical(r.SELECTED).i4(r.REF).logical(r.PERSONAL).logical(r.CALIBRATED).logical(r.EXTPOST)
      .r8(r.RASCH_DIVISOR).r8(r.RASCH_SHIFT).logical(r.RASCH);
  std::int32_t scaled = -1;
  in.i4(scaled);
  r.TEST_GM.assign(in.entries(scaled, 8), 0.0);
  in.r8s(r.TEST_GM);
  r.TEST_MB.assign(in.entries(scaled, 8), 0.0);
  in.r8s(r.TEST_MB);
  in.i4(r.NAMESEAL).i4(r.MFSUM).i4(r.CFSUM).i4(r.CMDSUM);
  std::int32_t lines = -1;
  in.i4(lines);
  r.IFSUMS.assign(in.entries(lines, 4), 0);
  take_all(in, r.IFSUMS);
}

// The order of the 23 names is part of the seal: moving or adding one changes the result for files
// already written. TITLE is not covered.
std::int32_t names_seal(const RecordB1& b1, const RecordB2& b2, const RecordB3& b3) {
  return seal_names({b1.MFNAME, b1.CFNAME, b1.IFNAME, b1.SFNAME, b1.POSNAME, b2.COV.name,
                     b2.EXP.name, b2.TST.name, b2.GRA.name, b2.DRI.name, b2.DIF.name,
                     b2.PDI.name, b3.CMDNAME, b3.PH3NAME, b3.T02, b3.T03, b3.T14, b3.T97,
                     b3.T88, b3.T96, b3.T98, b3.T94, b3.T95});
}

void write_phase2_running(RecordFile& file) {
  RecordOut o;
  o.chars(kPhase2Running, kPhase2Running.size());
  file.rewind();
  file.write(o);
  file.flush();
}

void write_interface_b(RecordFile& file, const InterfaceB& f) {
  RecordOut o;
  auto rec = [&](auto&& fill) {
    o.clear();
    fill();
    file.write(o);
  };
  rec([&] { put(o, f.b1); });
  rec([&] { put(o, f.b2); });
  rec([&] { put(o, f.b3); });
  rec([&] { put(o, f.b4); });
  rec([&] { put(o, f.b5); });
  // The seal goes with the names as they are written here.
  RecordB6 b6 = f.b6;
  // f is const, so the seal goes into a copy; a NAMESEAL already set in f.b6 is not written.
  b6.NAMESEAL = names_seal(f.b1, f.b2, f.b3);
  rec([&] { put(o, b6, f.sizes()); });
}

// A result other than Ok can leave f partly filled, as the records are taken straight into it.
InterfaceRead read_interface_b(RecordFile& file, InterfaceB& f, std::int64_t* record) {
  file.rewind();
  RecordIn in;
  std::int64_t bad = 0;
  auto read = [&]() {
    const RecStatus s = file.read(in);
    if (s != RecStatus::Ok) bad = file.damaged_record();
    return s;
  };
  auto next = [&]() -> InterfaceRead {
    return read() == RecStatus::Ok ? InterfaceRead::Ok : InterfaceRead::Damaged;
  };
  InterfaceRead st = InterfaceRead::Ok;
  // End means Missing for the first record alone; next() reports a later End as Damaged, because a
  // file that begins with B1 must hold all six.
  switch (read()) {
    case RecStatus::End: return InterfaceRead::Missing;
    case RecStatus::Damaged: st = InterfaceRead::Damaged; break;
    case RecStatus::Ok: break;
  }
  if (st == InterfaceRead::Ok) {
    // Tested before the layout, since the 16-byte marker would otherwise come back as WrongLayout.
    // B1 needs no ok() test after its take: its length has just been found equal to the 904 bytes
    // of its fields.
    if (is_phase2_running(in)) return InterfaceRead::Interrupted;
    if (!is_layout_b(in)) return InterfaceRead::WrongLayout;
    take(in, f.b1);
  }
  auto step = [&](auto&& takefn) {
    if (st != InterfaceRead::Ok) return;
    if ((st = next()) != InterfaceRead::Ok) return;
    takefn();
    // A record can arrive whole and still be too short for the counts that size its tables. This
    // shows only after the take, and the fault goes to the record just read.
    if (!in.ok()) {
      st = InterfaceRead::Damaged;
      bad = file.position();
    }
  };
  step([&] { take(in, f.b2); });
  step([&] { take(in, f.b3); });
  step([&] { take(in, f.b4, f.b1.NTEST); });
  step([&] { take(in, f.b5); });
  step([&] { take(in, f.b6, f.sizes()); });
  if (record) *record = st == InterfaceRead::Damaged ? bad : 0;
  return st;
}

}  // namespace kvq::common::t99
