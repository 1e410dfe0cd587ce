/*
 * Rescales latent distributions and moves them to and from two record files. The writers and
 * readers mirror each other record by record: a head, then for each distribution two records on
 * `t03` and one on `t94`. Both files are read in sequence, so calls must come in the order of
 * writing, the head first.
 */
#include "common/formats/latent_records.h"

namespace kvq::common {

double on_scale(double x, const RaschScale& r) { return r.applied ? r.divisor * (x - r.shift) : x; }

// The shift moves all points alike and drops out of a spread: with divisor 2 and shift 0.5, x =
// 1.5 becomes 2, while s = 1.5 becomes 3.
double spread_on_scale(double s, const RaschScale& r) { return r.applied ? r.divisor * s : s; }

LatentDistribution on_scale(const LatentDistribution& d, const RaschScale& r) {
  // The copy carries the weights over unchanged, since rescaling moves the points but not their
  // mass.
  LatentDistribution s = d;
  for (double& x : s.points) x = on_scale(x, r);
  s.mean = on_scale(d.mean, r);
  s.sd = spread_on_scale(d.sd, r);
  return s;
}

void put_t03_head(RecordFile& t03, std::int32_t ngroup, std::int32_t npoints) {
  RecordOut o;
  o.i4(ngroup).i4(npoints);
  t03.write(o);
}

void put_latent(RecordFile& t03, RecordFile& t94, const LatentDistribution& d) {
  RecordOut o;
  o.i4(static_cast<std::int32_t>(d.points.size())).r8s(d.points);
  t03.write(o);
  o.clear();
  o.r8s(d.weights);
  t03.write(o);
  o.clear();
  o.r8(d.mean).r8(d.sd);
  t94.write(o);
}

namespace {

LatentRead status(RecStatus s) {
  return s == RecStatus::Ok ? LatentRead::Ok
         : s == RecStatus::End ? LatentRead::End
                               : LatentRead::Damaged;
}

}  // namespace

LatentRead take_t03_head(RecordFile& t03, std::int32_t& ngroup, std::int32_t& npoints,
                         LatentFault* fault) {
  RecordIn in;
  const RecStatus rs = t03.read(in);
  if (rs == RecStatus::Damaged && fault) *fault = {false, t03.damaged_record()};
  LatentRead st = status(rs);
  if (st != LatentRead::Ok) return st;
  // Both counts are taken before the one test of `in`, so a head too short for either is Damaged.
  in.i4(ngroup).i4(npoints);
  if (in.ok()) return LatentRead::Ok;
  if (fault) *fault = {false, t03.position()};
  return LatentRead::Damaged;
}

LatentRead take_latent(RecordFile& t03, RecordFile& t94, std::int32_t npoints,
                       LatentDistribution& d, LatentFault* fault) {
  // A record that does not read (at the position) or does not hold what it
  // must (the one just read).
  auto bad = [&](RecordFile& f, bool read_failed) {
    if (fault) *fault = {&f == &t94, read_failed ? f.damaged_record() : f.position()};
    return LatentRead::Damaged;
  };
  RecordIn in;
  const RecStatus rs = t03.read(in);
  if (rs == RecStatus::Damaged) return bad(t03, true);
  // End is a normal result only here, before a distribution begins; once its points are read, a
  // missing record counts as damage.
  if (rs == RecStatus::End) return LatentRead::End;
  std::int32_t n = 0;
  in.i4(n);
  // The count sizes the tables only once the record is known to hold them.
  if (!in.ok() || n != npoints || npoints < 0 || in.entries(n, 8) != static_cast<std::size_t>(n))
    return bad(t03, false);
  d.points.assign(static_cast<std::size_t>(n), 0.0);
  d.weights.assign(d.points.size(), 0.0);
  if (n > 0) in.r8s(d.points);
  if (!in.ok()) return bad(t03, false);
  if (t03.read(in) != RecStatus::Ok) return bad(t03, true);
  if (n > 0) in.r8s(d.weights);
  if (!in.ok()) return bad(t03, false);
  if (t94.read(in) != RecStatus::Ok) return bad(t94, true);
  in.r8(d.mean).r8(d.sd);
  return in.ok() ? LatentRead::Ok : bad(t94, false);
}

}  // namespace kvq::common
