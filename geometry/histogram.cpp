// Means, spreads, histograms and quantiles of float samples.
#include <orv/geometry/histogram.h>

#include <orv/core/sort.h>
#include <orv/geometry/numeric.h>
#include <orv/geometry/stats.h>

#include <cmath>
#include <cstdint>

using orv::TAry;

namespace {

// sqrt(pi / 2): turns a mean absolute deviation into a standard deviation for normal data.
constexpr float kSqrtHalfPi = 1.2533141373155001f;

// The running sums below are kept in double: the sums of float weights stay exact (or nearly),
// so that a running weight equal to a threshold is recognised as equal.

// The first k whose running sum w[0] + ... + w[k] exceeds limit (orEqual: reaches it); -1 when
// none does.
int FirstAbove(float const* w, int n, double limit, bool orEqual = false) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) {
    sum += w[k];
    if (sum > limit || (orEqual && sum == limit)) return k;
  }
  return -1;
}

// The last k whose running sum from the top, w[n-1] + ... + w[k], exceeds limit; -1 when none.
int LastAbove(float const* w, int n, double limit) {
  double sum = 0.0;
  for (int k = n - 1; k >= 0; --k) {
    sum += w[k];
    if (sum > limit) return k;
  }
  return -1;
}

double Sum(float const* w, int n) {
  double sum = 0.0;
  for (int k = 0; k < n; ++k) sum += w[k];
  return sum;
}

// The median of sorted values: the middle one, or the mean of the two middle ones.
float SortedMedian(float const* v, int n) {
  return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

bool TrimFractionOk(float f) { return f >= 0.0f && f < 1.0f; }

}  // namespace

void meanAndVariance(TAry<float> const& x, float& mean, float& spread) {
  int const n = x.count;
  float sum = 0.0f;
  for (int i = 0; i < n; ++i) sum += x.data[i];
  float const m = sum / static_cast<float>(n);
  float dev = 0.0f;
  for (int i = 0; i < n; ++i) dev += std::fabs(x.data[i] - m);
  mean = m;
  spread = kSqrtHalfPi * dev / static_cast<float>(n);
}

void meanAndVariance(TAry<float> const& x, TAry<float>& w, float& mean, float& spread) {
  int const n = x.count;
  ORV_ASSERT(w.count >= n);
  float W = 0.0f, sum = 0.0f;
  for (int i = 0; i < n; ++i) {
    W += w.data[i];
    sum += w.data[i] * x.data[i];
  }
  float const m = sum / W;
  float dev = 0.0f;
  for (int i = 0; i < n; ++i) dev += w.data[i] * std::fabs(x.data[i] - m);
  mean = m;
  spread = kSqrtHalfPi * dev / W;
}

bool simpleHistogram(TAry<float>& data, int nbins, TAry<float>& binStart, TAry<float>& binFraction,
                     float& median, float& max, float& min) {
  int const m = data.count;
  if (nbins < 1 || m <= nbins) return false;
  binStart.SetSize(nbins);
  binFraction.SetSize(nbins);
  orv::QuickSort(data);
  float const* v = data.data;
  min = v[0];
  max = v[m - 1];
  median = SortedMedian(v, m);
  binFraction.Fill(0.0f);
  float const step = 1.0f / static_cast<float>(m);
  int current = -1;
  for (int i = 0; i < m; ++i) {
    // Bin floor(i nbins / m): every bin gets its share of the samples, the last one included.
    int const b = static_cast<int>(int64_t{i} * nbins / m);
    if (b > current && !(current >= 0 && v[i] == binStart.data[current])) {
      // Bins passed over start where this one does (empty, zero width).
      for (int k = current + 1; k <= b; ++k) binStart.data[k] = v[i];
      current = b;
    }
    binFraction.data[current] += step;
  }
  for (int k = current + 1; k < nbins; ++k) binStart.data[k] = v[m - 1];
  return true;
}

bool simpleHistogram(TAry<float> const& values, TAry<float> const& weights, float f,
                     TAry<float>& binTop, TAry<float>& binFraction, float& median, float& hi,
                     float& lo) {
  if (!TrimFractionOk(f)) return false;
  int const nbins = static_cast<int>(2.0f / (1.0f - f));  // 2 .. 2^25
  int const n = values.count;
  if (n <= nbins || weights.count < n) return false;
  float const* v = values.data;
  float const* w = weights.data;
  float W = 0.0f;
  for (int i = 0; i < n; ++i) W += w[i];
  if (!(W > 0.0f)) return false;

  float vmin = v[0], vmax = v[0];
  for (int i = 1; i < n; ++i) {
    if (v[i] < vmin) vmin = v[i];
    if (v[i] > vmax) vmax = v[i];
  }
  float const width = (vmax - vmin) / static_cast<float>(nbins);
  binTop.SetSize(nbins);
  binFraction.SetSize(nbins);
  float top = vmin;
  for (int k = 0; k < nbins; ++k) {
    top += width;
    binTop.data[k] = top;
    binFraction.data[k] = 0.0f;
  }
  // With all values equal the width is 0 and the scale infinite: 0 * inf is NaN, which the
  // saturating conversion turns into bin 0.
  float const scale = 1.0f / width;
  for (int i = 0; i < n; ++i) {
    int k = orv::SaturateToInt((v[i] - vmin) * scale + 3e-7f);
    if (k < 0) k = 0;
    if (k > nbins - 1) k = nbins - 1;
    binFraction.data[k] += w[i];
  }
  float const norm = static_cast<float>(1.0 / double(W));
  for (int k = 0; k < nbins; ++k) binFraction.data[k] *= norm;

  float const* frac = binFraction.data;
  float const* tops = binTop.data;
  auto bottom = [&](int k) { return k == 0 ? vmin : tops[k - 1]; };
  double const total = Sum(frac, nbins);
  int const upper = FirstAbove(frac, nbins, 0.5 * total);
  if (upper >= 0) {
    int const lower = FirstAbove(frac, nbins, 0.5 * total, true);
    median = lower == upper ? (bottom(upper) + tops[upper]) / 2   // the bin's centre
                            : (tops[lower] + bottom(upper)) / 2;  // between the two halves
  }
  int const first = FirstAbove(frac, nbins, double(f) * total);
  lo = first >= 0 ? bottom(first) : tops[nbins - 1];
  int const last = LastAbove(frac, nbins, double(f) * total);
  hi = tops[last >= 0 ? last : 0];
  return true;
}

bool sortedHistogram(TAry<float>& values, TAry<float>& weights, float f, float& median, float& hi,
                     float& lo) {
  if (!TrimFractionOk(f)) return false;
  int const n = values.count;
  if (n == 0 || weights.count < n) return false;
  if (!(Sum(weights.data, n) > 0.0)) return false;
  sort2(values, weights);
  float const* v = values.data;
  float* w = weights.data;
  double const total = Sum(w, n);
  int const upper = FirstAbove(w, n, 0.5 * total);
  if (upper >= 0) {
    int const lower = FirstAbove(w, n, 0.5 * total, true);
    median = lower == upper ? v[upper] : (v[lower] + v[upper]) / 2;
  }
  int const first = FirstAbove(w, n, double(f) * total);
  lo = v[first >= 0 ? first : n - 1];
  int const last = LastAbove(w, n, double(f) * total);
  hi = v[last >= 0 ? last : 0];
  float const norm = static_cast<float>(1.0 / total);
  for (int k = 0; k < n; ++k) w[k] *= norm;
  return true;
}

bool sortedHistogram(TAry<float>& values, float f, float& median, float& hi, float& lo) {
  if (!TrimFractionOk(f)) return false;
  int const n = values.count;
  if (n == 0) return false;
  orv::QuickSort(values);
  float const* v = values.data;
  median = SortedMedian(v, n);
  lo = v[0];
  if (f == 0.0f) {
    hi = v[n - 1];
    return true;
  }
  // The count form of the running shares (k + 1) / n > f, exact in double.
  double const limit = double(f) * n;
  int k = 0;
  while (k < n - 1 && !(double(k) + 1.0 > limit)) ++k;
  lo = v[k];
  int j = n - 1;
  while (j > 0 && !(double(n - j) > limit)) --j;
  hi = v[j];
  return true;
}
