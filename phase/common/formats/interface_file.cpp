/*
 * Converts the layout A records between structs and bytes, and supplies checks that tie an
 * interface file to its run: a hash over the names, a sum over a file's bytes and a test of the
 * variant flags. Writers and readers must run through the same fields in the same order, because
 * nothing in the bytes marks a field. Counts from earlier records size later tables, so A1 has to
 * be read before A3, and A1 and A5 before A6 and A7.
 */
#include "common/formats/interface_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/files/file_sum.h"

namespace kvq::common::t99 {

bool name_given(std::string_view name) {
  // The set is given with its length of 2, as a plain literal would end at the NUL. An empty name
  // gives false.
  return name.find_first_not_of(std::string_view(" \0", 2)) != std::string_view::npos;
}

namespace {

// A name field: an unset name is all NULs, a set one blank-padded.
void put_name(RecordOut& out, const std::string& name, std::size_t len = kNameLength) {
  if (name.empty()) {
    const std::string zeros(len, '\0');
    out.raw(zeros.data(), len);
  } else {
    out.chars(name, len);
  }
}

void take_text(RecordIn& in, std::string& s, std::size_t len = kNameLength) {
  s.assign(len, ' ');
  in.chars(s.data(), len);
}

void take_ints(RecordIn& in, std::vector<std::int32_t>& v, std::int64_t n) {
  v.assign(in.entries(n, 4), 0);
  in.i4s(v);
}

}  // namespace

// Gives 24 + 1408 + 88 + 160 + 1280 = 2960 bytes, the length by which is_layout_a knows the
// record, so a change of fields must also reach kBytes and take.
void put(RecordOut& out, const RecordA1& r) {
  out.i4(r.DFUNIT).i4(r.MFUNIT).i4(r.CFUNIT).i4(r.IFUNIT).i4(r.SFUNIT).i4(r.POSUNIT);
  for (const std::string& s : r.scratch) put_name(out, s);
  for (std::int32_t v : {r.DATATYPE, r.MFDISP, r.CFDISP, r.IFDISP, r.SFDISP, r.POSFLAG, r.NTEST,
                         r.NTOTAL, r.NIDCHAR, r.NPARM, r.NSUBJECT, r.NWGHT, r.NGROUP, r.NFORM,
                         r.TESTLEN_ptr, r.TESTNAME_ptr, r.reserved1, r.reserved2, r.CMDUNIT,
                         r.LIST1, r.LIST2, r.LIST3}) {
    out.i4(v);
  }
  put_name(out, r.TITLE, kTitleLength);
  for (const std::string* s : {&r.DFNAME, &r.MFNAME, &r.CFNAME, &r.IFNAME, &r.SFNAME, &r.POSNAME,
                               &r.CMDNAME, &r.PH1NAME, &r.PH2NAME, &r.PH3NAME}) {
    put_name(out, *s);
  }
}

void take(RecordIn& in, RecordA1& r) {
  in.i4(r.DFUNIT).i4(r.MFUNIT).i4(r.CFUNIT).i4(r.IFUNIT).i4(r.SFUNIT).i4(r.POSUNIT);
  for (std::string& s : r.scratch) take_text(in, s);
  for (std::int32_t* v : {&r.DATATYPE, &r.MFDISP, &r.CFDISP, &r.IFDISP, &r.SFDISP, &r.POSFLAG,
                          &r.NTEST, &r.NTOTAL, &r.NIDCHAR, &r.NPARM, &r.NSUBJECT, &r.NWGHT,
                          &r.NGROUP, &r.NFORM, &r.TESTLEN_ptr, &r.TESTNAME_ptr, &r.reserved1,
                          &r.reserved2, &r.CMDUNIT, &r.LIST1, &r.LIST2, &r.LIST3}) {
    in.i4(*v);
  }
  take_text(in, r.TITLE, kTitleLength);
  for (std::string* s : {&r.DFNAME, &r.MFNAME, &r.CFNAME, &r.IFNAME, &r.SFNAME, &r.POSNAME,
                         &r.CMDNAME, &r.PH1NAME, &r.PH2NAME, &r.PH3NAME}) {
    take_text(in, *s);
  }
}

void put(RecordOut& out, const RecordA2& r) {
  const SaveFile* by_name[] = {&r.COV, &r.EXP, &r.TST, &r.GRA, &r.DRI, &r.DIF, &r.PDI};
  const SaveFile* by_unit[] = {&r.COV, &r.EXP, &r.TST, &r.GRA, &r.DIF, &r.PDI, &r.DRI};
  for (const SaveFile* f : by_name) put_name(out, f->name);
  for (const SaveFile* f : by_name) out.i4(f->flag);
  for (const SaveFile* f : by_unit) out.i4(f->unit);
}

void take(RecordIn& in, RecordA2& r) {
  SaveFile* by_name[] = {&r.COV, &r.EXP, &r.TST, &r.GRA, &r.DRI, &r.DIF, &r.PDI};
  // The units have DRI last, not fifth. Read through by_name, DRI would get DIF's unit, DIF would
  // get PDI's and PDI would get DRI's.
  SaveFile* by_unit[] = {&r.COV, &r.EXP, &r.TST, &r.GRA, &r.DIF, &r.PDI, &r.DRI};
  for (SaveFile* f : by_name) take_text(in, f->name);
  for (SaveFile* f : by_name) in.i4(f->flag);
  for (SaveFile* f : by_unit) in.i4(f->unit);
}

// No table length is written: the reader uses NTEST from A1 for all four, so each must hold that
// many entries. With 3 tests the record is 8 + 3 x 20 = 68 bytes.
void put(RecordOut& out, const RecordA3& r) {
  out.i4(r.NUMNEXT).i4(r.CHARNEXT).i4s(r.TESTLEN).i4s(r.P3FLAG);
  for (const std::string& s : r.TESTNAME) put_name(out, s, 8);
  out.i4s(r.VARFLAG);
}

void take(RecordIn& in, RecordA3& r, std::int32_t ntest) {
  in.i4(r.NUMNEXT).i4(r.CHARNEXT);
  take_ints(in, r.TESTLEN, ntest);
  take_ints(in, r.P3FLAG, ntest);
  // Sized by the TESTLEN just read rather than by ntest, so the names follow the count that
  // entries() gave.
  r.TESTNAME.assign(r.TESTLEN.size(), std::string());
  for (std::string& s : r.TESTNAME) take_text(in, s, 8);
  take_ints(in, r.VARFLAG, ntest);
}

// A4 and A5 are read as they are written: one list of fields serves both.
template <class Stream, class R>
void a4_fields(Stream& s, R& r) {
  s.i4(r.NALT).i4(r.NCALIB).logical(r.NORMET).logical(r.OMITRECIP).r4(r.AREAL1).r4(r.AREAL2)
      .logical(r.VARTEST);
}
template <class Stream, class R>
void a5_fields(Stream& s, R& r) {
  s.i4(r.MODEL).i4(r.NTERMS).i4(r.NMAIN).i4(r.NITEMS).logical(r.PERSONAL).logical(r.EXTPOST)
      .logical(r.OMITASYMP).i4(r.NAMESEAL).i4(r.MFSUM).i4(r.CFSUM).i4(r.CMDSUM);
}

void put(RecordOut& out, const RecordA4& r) { a4_fields(out, r); }
void take(RecordIn& in, RecordA4& r) { a4_fields(in, r); }
void put(RecordOut& out, const RecordA5& r) { a5_fields(out, r); }
void take(RecordIn& in, RecordA5& r) { a5_fields(in, r); }

// The terms stand in the order in which put writes the tables. Negative counts become 0 first, as
// the cast would make them huge. For 2 groups, 10 items, 1 form and 10 >ITEMS entries the sum is
// 32 + 80 + 40 + 40 + 40 + 80 + 16 + 40 = 368.
std::size_t RecordA6::bytes(std::int32_t ngroup, std::int32_t ntotal, std::int32_t nform,
                            std::int32_t nitems) {
  const auto g = static_cast<std::size_t>(std::max(ngroup, 0));
  const auto t = static_cast<std::size_t>(std::max(ntotal, 0));
  const auto f = static_cast<std::size_t>(std::max(nform, 0));
  const auto n = static_cast<std::size_t>(std::max(nitems, 0));
  return 8 * g * g + 4 * g * t + 4 * t * f + 4 * t + 4 * n + 8 * n + 8 * g + 4 * t;
}

void put(RecordOut& out, const RecordA6& r) {
  out.r8s(r.MIDPOW).logicals(r.INGRP).i4s(r.FORMPOS).i4s(r.ITEMNUM).i4s(r.INUM);
  for (const std::string& s : r.INAME) out.chars(s, 8);
  for (const std::string& s : r.GROUPNAME) out.chars(s, 8);
  out.logicals(r.ITEMFIX);
  // IFSUMS alone carries its own count, as the other tables are sized by counts in A1 and A5.
  out.i4(static_cast<std::int32_t>(r.IFSUMS.size())).i4s(r.IFSUMS);
}

namespace {


void take_names(RecordIn& in, std::vector<std::string>& v, std::int32_t n) {
  v.assign(in.entries(n, 8), std::string());
  for (std::string& s : v) take_text(in, s, 8);
}

}  // namespace

// Each table is read before the next is sized, so that a count is held against what is left of the
// record at that point.
void take(RecordIn& in, RecordA6& r, std::int32_t ngroup, std::int32_t ntotal, std::int32_t nform,
          std::int32_t nitems) {
  r.MIDPOW.assign(in.entries(std::int64_t{ngroup} * ngroup, 8), 0.0);
  in.r8s(r.MIDPOW);
  r.INGRP.assign(in.entries(std::int64_t{ngroup} * ntotal, 4), 0);
  in.logicals(r.INGRP);
  take_ints(in, r.FORMPOS, std::int64_t{ntotal} * nform);
  take_ints(in, r.ITEMNUM, ntotal);
  take_ints(in, r.INUM, nitems);
  take_names(in, r.INAME, nitems);
  take_names(in, r.GROUPNAME, ngroup);
  r.ITEMFIX.assign(in.entries(ntotal, 4), 0);
  in.logicals(r.ITEMFIX);
  std::int32_t lines = -1;
  in.i4(lines);
  take_ints(in, r.IFSUMS, lines);
}

// For a model other than 2 or 3 nothing is added; has_a7 tells whether the record exists at all.
void put(RecordOut& out, const RecordA7& r, std::int32_t model) {
  if (model == 2) out.r4s(r.DIFPAR);
  if (model == 3) out.r8s(r.DRIFTA).r8s(r.DRIFTB).r8s(r.DRIFTC);
}

void take(RecordIn& in, RecordA7& r, std::int32_t model, std::int32_t ngroup, std::int32_t ntotal) {
  if (model == 2) {
    r.DIFPAR.assign(in.entries(std::int64_t{ngroup} * ntotal, 4), 0.0f);
    in.r4s(r.DIFPAR);
  }
  if (model == 3) {
    for (std::vector<double>* v : {&r.DRIFTA, &r.DRIFTB, &r.DRIFTC}) {
      v->assign(in.entries(ntotal, 8), 0.0);
      in.r8s(*v);
    }
  }
}

// Flags {1, 0, 0} with 2 main tests fit 3 tests: 2 + 1 = 3 and the last is 0. Flags {0, 1} fail
// for any nmain, as no test follows the flagged one. A negative ntest becomes a huge size in the
// cast and fails the length comparison.
bool variants_fit(const std::vector<std::int32_t>& flags, std::int32_t ntest, std::int32_t nmain) {
  if (flags.size() != static_cast<std::size_t>(ntest)) return false;
  long long flagged = 0;
  for (std::int32_t v : flags) {
    if (v != 0 && v != 1) return false;
    flagged += v;
  }
  return nmain + flagged == ntest && (flags.empty() || flags.back() == 0);
}

// A 32-bit FNV-1a hash over the trimmed names. Trimming gives a short name and its padded 128-byte
// form the same seal. The 0xff after each name keeps the boundaries: without it "AB", "C" and "A",
// "BC" would hash alike, and an empty name would leave no trace.
std::int32_t seal_names(std::initializer_list<std::string_view> names) {
  std::uint32_t h = 2166136261u;
  for (std::string_view n : names) {
    const std::size_t end = n.find_last_not_of(std::string_view(" \0", 2));
    n = n.substr(0, end == std::string_view::npos ? 0 : end + 1);
    for (unsigned char c : n) h = (h ^ c) * 16777619u;
    h = (h ^ 0xffu) * 16777619u;  // the end of a name
  }
  return static_cast<std::int32_t>(h);
}

// Covers 28 names: 11 scratch files, 10 other names of A1 and 7 save files. Their order is part of
// the seal, and TITLE is left out.
std::int32_t names_seal(const RecordA1& a1, const RecordA2& a2) {
  const auto& s = a1.scratch;
  return seal_names({s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8], s[9], s[10],
                     a1.DFNAME, a1.MFNAME, a1.CFNAME, a1.IFNAME, a1.SFNAME, a1.POSNAME,
                     a1.CMDNAME, a1.PH1NAME, a1.PH2NAME, a1.PH3NAME, a2.COV.name, a2.EXP.name,
                     a2.TST.name, a2.GRA.name, a2.DRI.name, a2.DIF.name, a2.PDI.name});
}

std::int32_t file_sum(const std::string& path) {
  bool pipe = false;
  const int fd = open_without_waiting(path, O_RDONLY, pipe);
  if (fd < 0) return 0;
  FileSum sum;
  std::vector<char> buf(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t got = ::read(fd, buf.data(), buf.size());
    if (got < 0 && errno == EINTR) continue;
    // An error part way leaves a sum over some of the bytes, which would pass for a real one; ok
    // turns it into the 0 of an unreadable file.
    if (got < 0) ok = false;
    if (got <= 0) break;
    sum.add(buf.data(), static_cast<std::size_t>(got));
  }
  ::close(fd);
  return ok ? sum.value() : 0;
}

}  // namespace kvq::common::t99
