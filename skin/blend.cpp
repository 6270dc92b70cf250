#include "skin/blend.h"

#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#define KX_BLEND_AVX2 1
#include <immintrin.h>
#endif

namespace skin::blend {
namespace {

void OverRowPortable(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n,
                     std::uint32_t forceOpaque) {
  for (int i = 0; i < n; ++i) d[i] = Over(d[i], s[i] | forceOpaque);
}

#if defined(__SSE2__)
// Four pixels at a time in 16-bit lanes, with the same rounding as Over.
void OverRowSse2(std::uint32_t* __restrict d, const std::uint32_t* __restrict s, int n,
                 std::uint32_t forceOpaque) {
  int i = 0;
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i half = _mm_set1_epi16(128);
  const __m128i opaque = _mm_set1_epi32(static_cast<int>(forceOpaque));
  const __m128i alphaBits = _mm_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 4 <= n; i += 4) {
    const __m128i sv =
        _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)), opaque);
    // Runs of opaque or empty pixels, common in skin pictures, need no math.
    const __m128i sourceAlpha = _mm_and_si128(sv, alphaBits);
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sourceAlpha, alphaBits)) == 0xFFFF) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), sv);
      continue;
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(sv, zero)) == 0xFFFF) continue;
    const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
    __m128i alpha = _mm_srli_epi32(sv, 24);
    alpha = _mm_or_si128(alpha, _mm_slli_epi32(alpha, 16));
    const __m128i invLo = _mm_sub_epi16(full, _mm_unpacklo_epi32(alpha, alpha));
    const __m128i invHi = _mm_sub_epi16(full, _mm_unpackhi_epi32(alpha, alpha));
    __m128i lo = _mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(dv, zero), invLo), half);
    __m128i hi = _mm_add_epi16(_mm_mullo_epi16(_mm_unpackhi_epi8(dv, zero), invHi), half);
    lo = _mm_srli_epi16(_mm_add_epi16(lo, _mm_srli_epi16(lo, 8)), 8);
    hi = _mm_srli_epi16(_mm_add_epi16(hi, _mm_srli_epi16(hi, 8)), 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_add_epi8(sv, _mm_packus_epi16(lo, hi)));
  }
  OverRowPortable(d + i, s + i, n - i, forceOpaque);
}
#endif

#if defined(KX_BLEND_AVX2)
// Eight pixels at a time; the unpacks and the pack work within each 128-bit
// half, so the pixels keep their order as in the four-pixel form. The
// remaining pixels take the four-pixel form.
__attribute__((target("avx2"))) void OverRowAvx2(std::uint32_t* __restrict d,
                                                 const std::uint32_t* __restrict s, int n,
                                                 std::uint32_t forceOpaque) {
  int i = 0;
  const __m256i zero = _mm256_setzero_si256();
  const __m256i full = _mm256_set1_epi16(255);
  const __m256i half = _mm256_set1_epi16(128);
  const __m256i opaque = _mm256_set1_epi32(static_cast<int>(forceOpaque));
  const __m256i alphaBits = _mm256_set1_epi32(static_cast<int>(0xFF000000u));
  for (; i + 8 <= n; i += 8) {
    const __m256i sv =
        _mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i)), opaque);
    // All eight alpha bytes 255: the source replaces the destination.
    if (_mm256_testc_si256(sv, alphaBits)) {
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i), sv);
      continue;
    }
    // All eight pixels zero: the destination stays.
    if (_mm256_testz_si256(sv, sv)) continue;
    const __m256i dv = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d + i));
    __m256i alpha = _mm256_srli_epi32(sv, 24);
    alpha = _mm256_or_si256(alpha, _mm256_slli_epi32(alpha, 16));
    const __m256i invLo = _mm256_sub_epi16(full, _mm256_unpacklo_epi32(alpha, alpha));
    const __m256i invHi = _mm256_sub_epi16(full, _mm256_unpackhi_epi32(alpha, alpha));
    __m256i lo = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpacklo_epi8(dv, zero), invLo), half);
    __m256i hi = _mm256_add_epi16(_mm256_mullo_epi16(_mm256_unpackhi_epi8(dv, zero), invHi), half);
    lo = _mm256_srli_epi16(_mm256_add_epi16(lo, _mm256_srli_epi16(lo, 8)), 8);
    hi = _mm256_srli_epi16(_mm256_add_epi16(hi, _mm256_srli_epi16(hi, 8)), 8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + i),
                        _mm256_add_epi8(sv, _mm256_packus_epi16(lo, hi)));
  }
  // Clean upper halves keep the four-pixel form's shorter instructions from
  // stalling on them.
  _mm256_zeroupper();
  OverRowSse2(d + i, s + i, n - i, forceOpaque);
}
#endif

std::vector<RowForm> DetectRowForms() {
  std::vector<RowForm> forms{RowForm::Portable};
#if defined(__SSE2__)
  forms.push_back(RowForm::Sse2);
#endif
#if defined(KX_BLEND_AVX2)
  // Also false where the operating system does not save the wide registers.
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) forms.push_back(RowForm::Avx2);
#endif
  return forms;
}

}  // namespace

std::span<const RowForm> AvailableRowForms() {
  static const std::vector<RowForm> forms = DetectRowForms();
  return forms;
}

void OverRow(RowForm form, std::uint32_t* d, const std::uint32_t* s, int n,
             std::uint32_t forceOpaque) {
  switch (form) {
#if defined(KX_BLEND_AVX2)
    case RowForm::Avx2:
      OverRowAvx2(d, s, n, forceOpaque);
      return;
#endif
#if defined(__SSE2__)
    case RowForm::Sse2:
      OverRowSse2(d, s, n, forceOpaque);
      return;
#endif
    default:
      OverRowPortable(d, s, n, forceOpaque);
      return;
  }
}

void OverRow(std::uint32_t* d, const std::uint32_t* s, int n, std::uint32_t forceOpaque) {
  static const RowForm fastest = AvailableRowForms().back();
  OverRow(fastest, d, s, n, forceOpaque);
}

}  // namespace skin::blend
