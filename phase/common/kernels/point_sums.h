// Sums over the points of a quadrature with the points as the vector lanes:
// the columns of an examinee's log-probability tables added into his
// log-likelihood, and his posterior added into rows of expected counts.
//
// The kernels take the widest vectors the processor offers (chosen once at
// run time: 512-bit, 256-bit, or the plain loops the compiler vectorises for
// every x86-64).  Every path does the same additions, point by point, in the
// same order, with no product fused into a sum, so the results are the same
// bytes on every processor.  Only the points [lo, hi) are read or written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace kvq::common {

enum class Simd { Plain, Avx2, Avx512 };

// The widest path this processor runs.
Simd simd_best();
// The path the kernels take: simd_best(), or a narrower one named by the
// environment variable KVQ_SIMD ("plain", "avx2", "avx512") when this
// processor runs it.
Simd simd_in_use();
bool simd_runs(Simd s);
// The path a KVQ_SIMD value names ("plain", "avx2", "avx512"), or nothing.
std::optional<Simd> simd_named(std::string_view value);
// The name of a path, as KVQ_SIMD spells it.
const char* simd_name(Simd s);
// Tests: from now on the kernels take path s (one this processor runs) in
// place of their own choice, so that one process can run every path.
void use_simd(Simd s);

// lk[k] = tabs[0][k] + tabs[1][k] + ... + tabs[n-1][k], added from 0 in
// column order, for k in [lo, hi).
void sum_columns(const double* const* tabs, int n, int lo, int hi, double* lk);
void sum_columns(Simd s, const double* const* tabs, int n, int lo, int hi, double* lk);

// The same sum over the columns of the items items[0..n-1], in that order:
// item j has `ways` columns, cols[ways * j] onwards, and choice[j] picks one.
void sum_chosen_columns(const double* const* cols, int ways, const int* items, int n, const uint8_t* choice,
                        int lo, int hi, double* lk);
void sum_chosen_columns(Simd s, const double* const* cols, int ways, const int* items, int n,
                        const uint8_t* choice, int lo, int hi, double* lk);

// Several sums of chosen columns at once, each the bytes sum_chosen_columns
// gives: slot s < m sums, in the order of `items`, the columns chosen by
// choice[s] over the points [lo[s], lo[s] + len[s]) into out[s], place t
// holding point lo[s] + t; the places [len[s], room) of out[s] get 0.  The
// slots' additions are interleaved, so that no slot waits on another.  room
// is a multiple of 8 and at least every len[s]; every column can be read up
// to 8 places past lo[s] + len[s] (what is read there is not used).
void sum_chosen_columns_many(const double* const* cols, int ways, const int* items, int n,
                             const uint8_t* const* choice, const int* lo, const int* len, int m, int room,
                             double* const* out);
void sum_chosen_columns_many(Simd s, const double* const* cols, int ways, const int* items, int n,
                             const uint8_t* const* choice, const int* lo, const int* len, int m, int room,
                             double* const* out);

// The places j in [j0, j1) where bytes[j] == value, in order, into out;
// returns their count.
int positions_of(const uint8_t* bytes, int j0, int j1, uint8_t value, int* out);

// Row base + stride * rows[i] (i < n) gets v[k] added at every k in [lo, hi).
void add_to_rows(double* base, std::size_t stride, const int* rows, int n, int lo, int hi, const double* v);
void add_to_rows(Simd s, double* base, std::size_t stride, const int* rows, int n, int lo, int hi,
                 const double* v);

// The same for the rows j in [j0, j1) with bytes[j] == value, in the order
// of j.
void add_to_rows_where(double* base, std::size_t stride, const uint8_t* bytes, int j0, int j1, uint8_t value,
                       int lo, int hi, const double* v);
void add_to_rows_where(Simd s, double* base, std::size_t stride, const uint8_t* bytes, int j0, int j1,
                       uint8_t value, int lo, int hi, const double* v);

// The largest of `start` and x[lo..hi), or NaN when any of them is NaN.
// (Which zero comes back when +0 and -0 tie is not said.)
double largest(const double* x, int lo, int hi, double start);
double largest(Simd s, const double* x, int lo, int hi, double start);

// x[k] = e^x[k] where x[k] > cut, else 0, for k in [lo, hi).  The
// exponential is our own, within two units in the last place of e^x (the
// same bytes on every path); arguments are held to [-708, 708].
void exp_above(double* x, int lo, int hi, double cut);
void exp_above(Simd s, double* x, int lo, int hi, double cut);

}  // namespace kvq::common
