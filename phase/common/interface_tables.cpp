/*
 * Lays out two interface records as flat tables, with no sizes stored among them. Writer and
 * reader must therefore be given the same TableSizes and model, and keep the same field order.
 * Writing checks the table sizes first; reading sizes the tables itself and then fills them.
 */
#include "common/interface_tables.h"

#include <stdexcept>

namespace kvq::common::t99 {

namespace {

// The product is formed in 64 bits, so two large 32-bit counts do not overflow; a zero or negative
// product gives 0, an empty table.
std::size_t count(std::int64_t a, std::int64_t b = 1) {
  const std::int64_t n = a * b;
  return static_cast<std::size_t>(n > 0 ? n : 0);
}

void put_names(RecordOut& out, const std::vector<std::string>& v) {
  for (const std::string& s : v) out.chars(s, 8);
}

void take_names(RecordIn& in, std::vector<std::string>& v, std::size_t n) {
  v.assign(n, std::string(8, ' '));
  for (std::string& s : v) in.chars(s, 8);
}

}  // namespace

void RecordA6::reset(const TableSizes& n) {
  DRIFTPOW.assign(count(n.NGROUP, n.NGROUP), 0.0);
  // The group of the column varies slowest, so g * NGROUP is the first row of column g: with 3
  // groups, elements 0, 3 and 6 become 1.0.
  for (std::int32_t g = 0; g < n.NGROUP; ++g) DRIFTPOW[count(g, n.NGROUP)] = 1.0;
  TAKEN.assign(count(n.NGROUP, n.NTOTAL), -1);
  FORMPOS.assign(count(n.NFORM, n.NTOTAL), 0);
  ITEMINT.assign(count(n.NTOTAL), 0);
  ITEMNUM.assign(count(n.NITEMS), 0);
  ITEMNAME.assign(count(n.NITEMS), std::string(8, ' '));
  GROUPNAME.assign(count(n.NGROUP), std::string(8, ' '));
  FIXFLAG.assign(count(n.NTOTAL), 0);
}

bool RecordA6::fits(const TableSizes& n) const {
  return DRIFTPOW.size() == count(n.NGROUP, n.NGROUP) && TAKEN.size() == count(n.NGROUP, n.NTOTAL) &&
         FORMPOS.size() == count(n.NFORM, n.NTOTAL) && ITEMINT.size() == count(n.NTOTAL) &&
         ITEMNUM.size() == count(n.NITEMS) && ITEMNAME.size() == count(n.NITEMS) &&
         GROUPNAME.size() == count(n.NGROUP) && FIXFLAG.size() == count(n.NTOTAL);
}

void put(RecordOut& out, const RecordA6& r, const TableSizes& n) {
  // Tested before the first field goes out, so a throw leaves `out` untouched.
  if (!r.fits(n)) throw std::invalid_argument("interface record A6 not sized for the run");
  out.r8s(r.DRIFTPOW).logicals(r.TAKEN).i4s(r.FORMPOS).i4s(r.ITEMINT).i4s(r.ITEMNUM);
  put_names(out, r.ITEMNAME);
  put_names(out, r.GROUPNAME);
  out.logicals(r.FIXFLAG);
}

void take(RecordIn& in, RecordA6& r, const TableSizes& n) {
  // The reads below pass no counts: each table's size, set here, decides how many values are
  // taken.
  r.reset(n);
  in.r8s(r.DRIFTPOW).logicals(r.TAKEN).i4s(r.FORMPOS).i4s(r.ITEMINT).i4s(r.ITEMNUM);
  take_names(in, r.ITEMNAME, count(n.NITEMS));
  take_names(in, r.GROUPNAME, count(n.NGROUP));
  in.logicals(r.FIXFLAG);
}

// Must name the same models as the branches of `put` and `take` below, which do nothing for
// others.
bool has_record_a7(std::int32_t model) { return model == 2 || model == 3; }

void put(RecordOut& out, const RecordA7& r, std::int32_t model, const TableSizes& n) {
  if (model == 2) {
    if (r.DIFINT.size() != count(n.NGROUP, n.NTOTAL)) {
      throw std::invalid_argument("interface record A7 not sized for the run");
    }
    out.r4s(r.DIFINT);
  } else if (model == 3) {
    for (const auto& t : r.DRIFT) {
      if (t.size() != count(n.NTOTAL)) {
        throw std::invalid_argument("interface record A7 not sized for the run");
      }
      out.r8s(t);
    }
  }
}

// Only the model's own tables are resized and filled; the rest of `r` keeps what it held.
void take(RecordIn& in, RecordA7& r, std::int32_t model, const TableSizes& n) {
  if (model == 2) {
    r.DIFINT.assign(count(n.NGROUP, n.NTOTAL), 0.0f);
    in.r4s(r.DIFINT);
  } else if (model == 3) {
    for (auto& t : r.DRIFT) {
      t.assign(count(n.NTOTAL), 0.0);
      in.r8s(t);
    }
  }
}

}  // namespace kvq::common::t99
