// Statistical tests on arrays of floats: special functions (log-gamma, the regularised
// incomplete beta and gamma functions, the complementary error function), Pearson, Spearman and
// sign correlations with their significance, the chi-square test of two binned data sets, and
// quicksorts of a key array with an optional companion array.
//
//   orv::TAry<float> x, y;                         // paired samples
//   float p;
//   float r = linearCorrelation(x, y, &p);         // Pearson's r, two-sided p-value
//   float rs = spear(x, y, &p);                    // Spearman's rank correlation
//   float df, chsq, prob;
//   chstwo(bins1, bins2, 0, df, chsq, prob);       // are the two histograms alike?
//
// These functions are declared in the global namespace, not in orv. The arrays are 0-based;
// every two-array function takes its element count from its first array and requires the
// second to be at least as long (checked by ORV_ASSERT); only signCorrelation compares the two
// counts. Nothing throws except spear (MemErrorX "realloc failed" when its copies cannot be
// had). The special functions compute in double and follow the classic series, continued
// fractions (modified Lentz) and Lanczos and Chebyshev approximations; arguments outside their
// domains are not checked and give whatever the formulas yield (usually NaN). No state is kept;
// the sorts change the caller's arrays.
#ifndef ORV_GEOMETRY_STATS_H
#define ORV_GEOMETRY_STATS_H

#include <orv/config.h>
#include <orv/core/tary.h>

// ln Gamma(x) for x > 0, by the Lanczos approximation with gamma = 5 and six terms (absolute
// error below 2e-10).
ORV_API double gammln(double x);

// The regularised incomplete beta function I_x(a, b) for a, b > 0 and 0 <= x <= 1: exactly 0 at
// x = 0 and 1 at x = 1; otherwise by its continued fraction (relative accuracy 3e-7, at most
// 100 iterations, after which the current value is used).
ORV_API double betai(double a, double b, double x);

// The regularised upper incomplete gamma function Q(a, x) for a > 0: 1 for x <= 0; for
// x < a + 1 as 1 - P(a, x) from the series, else from the continued fraction (relative accuracy
// 3e-7, at most 100 steps each). When the series has not converged after 100 terms (large a
// with x just below a + 1) the result is NaN.
ORV_API double gammq(double a, double x);

// The complementary error function erfc(x) by a ten-coefficient Chebyshev fit (fractional error
// below 1.2e-7 everywhere); erfcc(-x) = 2 - erfcc(x).
ORV_API float erfcc(float x);

// The two-sided significance of a correlation coefficient r from n pairs (Student's t with
// n - 2 degrees of freedom): near 0 for a strong correlation, 1 for r = 0, and 0 when |r| is 1
// (or beyond it by rounding). Fewer than 3 pairs carry no evidence at all: the result is 1.
ORV_API float significance(float r, int n);

// Pearson's r of the first x.count pairs, summed in single precision: (sxy/n) / (sqrt((sxx/n)
// (syy/n)) + 1e-20). When prob is not null it receives the significance of r: 1 for fewer than
// 3 pairs (then r is still returned; an empty x gives r = 0).
ORV_API float linearCorrelation(orv::TAry<float>& x, orv::TAry<float>& y, float* prob);

// Pearson's r summed in double precision, taking the mean of x (of y) as 0 when zeroMeanX
// (zeroMeanY) is set, so that the result is the cosine between the (centred) vectors. 0 for an
// empty x.
ORV_API float linearCorrelation(orv::TAry<float>& x, orv::TAry<float>& y, bool zeroMeanX,
                                bool zeroMeanY);

// Spearman's rank correlation r_s of the first x.count pairs (tied values share the mean of
// their ranks; the tie corrections make r_s the Pearson correlation of the ranks). x and y are
// not changed. When prob is not null it receives the two-sided significance of r_s: 0 when
// |r_s| is 1, and 1 for fewer than 3 pairs. With fewer than 2 pairs r_s is NaN. Throws
// MemErrorX when the working copies cannot be had.
ORV_API float spear(orv::TAry<float>& x, orv::TAry<float>& y, float* prob);

// Agreement of the signs of paired ints, from -1 to 1: pairs of equal signs count +2 toward
// agreement and -2 toward disagreement (and the reverse for opposite signs), a pair of zeros +1
// toward both and a pair with one zero -1 toward both; the result is the larger of the two
// totals over 2 n, with a negative sign for disagreement (ties go to disagreement), and 0 when
// that total is negative. FLT_MAX when a is empty or the counts differ.
ORV_API float signCorrelation(orv::TAry<int>& a, orv::TAry<int>& b);

// The chi-square test of two binned data sets with equal totals: chsq = sum of (b1 - b2)^2 /
// (b1 + b2) over the bins, df = bins - knstrn minus one for every bin empty in both, and prob =
// Q(df/2, chsq/2), the probability of a chi-square at least this large for alike data.
ORV_API void chstwo(orv::TAry<float>& bins1, orv::TAry<float>& bins2, int knstrn, float& df,
                    float& chsq, float& prob);

// Sorts a ascending in place by a quicksort (median of three, insertion sort below 8 elements,
// the smaller part first). Not stable; NaN keys leave the order undefined but stay in the array.
ORV_API void sort(orv::TAry<float>& a);

// sort with a companion: b's elements move with a's, so b[i] still belongs to a[i] afterwards.
ORV_API void sort2(orv::TAry<float>& a, orv::TAry<float>& b);
ORV_API void sort2(orv::TAry<float>& a, orv::TAry<int>& b);

#endif  // ORV_GEOMETRY_STATS_H
