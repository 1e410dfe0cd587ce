/*
 * Scores a run of four-character cells in two stages that share the index i. SSE2 lanes take whole
 * groups of four, then the scalar loop finishes the remainder through score_cell, or does the
 * whole run where SSE2 is not compiled in. Both stages add to the caller's totals without clearing
 * them, so the caller sets their starting values.
 */
#include "one/data/cell_scoring.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kvq::p1 {

void score_cells(const char* cells, const CellKeys& keys, std::size_t n, bool np_key, bool om_key,
                 float* tried, float* right, int& tried_sum, int& right_sum) {
  std::size_t i = 0;
#if defined(__SSE2__)
  // Lanes of -1 where a comparison holds.
  const __m128i np_on = _mm_set1_epi32(np_key ? -1 : 0), om_on = _mm_set1_epi32(om_key ? -1 : 0);
  const __m128i one = _mm_set1_epi32(1);
  __m128i tsum = _mm_setzero_si128(), rsum = _mm_setzero_si128();
  auto load = [](const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); };
  for (; i + 4 <= n; i += 4) {
    const __m128i w = load(cells + 4 * i);
    const __m128i is_answer = _mm_cmpeq_epi32(w, load(keys.answer + i));
    const __m128i is_np = _mm_and_si128(np_on, _mm_cmpeq_epi32(w, load(keys.not_presented + i)));
    const __m128i is_omit = _mm_and_si128(om_on, _mm_cmpeq_epi32(w, load(keys.omit + i)));
    const __m128i t = _mm_add_epi32(one, is_np);                               // 1 - np
    const __m128i counted = _mm_and_si128(_mm_andnot_si128(is_omit, is_answer), one);  // answer, not omit
    // An omit lane is all ones, so the OR gives -1 there. The counted lane is 0 for an omit, and
    // rsum takes counted rather than r, so an omit never lowers right_sum.
    const __m128i r = _mm_or_si128(is_omit, counted);                          // -1 for an omit
    _mm_storeu_ps(tried + i, _mm_cvtepi32_ps(t));
    _mm_storeu_ps(right + i, _mm_cvtepi32_ps(r));
    tsum = _mm_add_epi32(tsum, t);
    rsum = _mm_add_epi32(rsum, counted);
  }
  std::int32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), tsum);
  tried_sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), rsum);
  right_sum += lanes[0] + lanes[1] + lanes[2] + lanes[3];
#endif
  for (; i < n; ++i) {
    std::uint32_t w;
    // The copy reads the word without requiring cells to be aligned, and in the same byte order as
    // the vector load.
    std::memcpy(&w, cells + 4 * i, 4);
    const CellScore c = score_cell(w, keys.answer[i], keys.not_presented[i], keys.omit[i], np_key, om_key);
    tried[i] = static_cast<float>(c.tried);
    right[i] = static_cast<float>(c.right);
    tried_sum += c.tried;
    right_sum += c.counted;
  }
}

}  // namespace kvq::p1
