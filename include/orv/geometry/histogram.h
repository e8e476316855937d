// Summaries of a sample of floats: the mean with a robust spread, an equal-count histogram, a
// weighted fixed-width histogram, and the median and trimmed range of a sample with or without
// weights.
//
//   orv::TAry<float> v = ...;                       // the sample
//   float mean, spread;
//   meanAndVariance(v, mean, spread);
//   float median, hi, lo;
//   if (sortedHistogram(v, 0.05f, median, hi, lo))  // v is sorted now
//     ...;                                          // [lo, hi]: 5% trimmed from each end
//
// These functions are declared in the global namespace, not in orv. The element count comes
// from the first array; a weight array must be at least as long. The histogram and quantile
// functions return false, with every output and every argument array untouched, for f outside
// [0, 1), for too few samples, for a weight array shorter than the values and for a total
// weight that is not positive. Several functions sort or rescale the caller's arrays, as stated
// for each. The values must be numbers (no NaN). Nothing throws except MemErrorX ("realloc
// failed") when an output array cannot grow. No state is kept.
#ifndef ORV_GEOMETRY_HISTOGRAM_H
#define ORV_GEOMETRY_HISTOGRAM_H

#include <orv/config.h>
#include <orv/core/tary.h>

// mean = sum(x) / n and spread = sqrt(pi/2) sum(|x - mean|) / n, in single precision: the mean
// absolute deviation scaled to estimate a standard deviation for normal data (not a variance).
// An empty x gives NaN.
ORV_API void meanAndVariance(orv::TAry<float> const& x, float& mean, float& spread);

// The same with weights w (W = sum(w)): mean = sum(w x) / W, spread = sqrt(pi/2)
// sum(w |x - mean|) / W. w must hold at least x.count weights (checked by ORV_ASSERT).
ORV_API void meanAndVariance(orv::TAry<float> const& x, orv::TAry<float>& w, float& mean,
                             float& spread);

// Equal-count histogram of the m = data.count samples in nbins bins: sorts data ascending in
// place; min = data[0], max = data[m - 1], median = the middle sample (the mean of the two
// middle ones for even m). Sample i of the sorted data goes to bin floor(i nbins / m), so every
// bin receives floor(m / nbins) or one more samples, except that a sample equal to the start of
// the current bin stays in it (equal values are not split at a bin start). binStart[k] is the
// first sample of bin k, binFraction[k] its share of the samples (1/m each). A bin left empty by
// that rule has fraction 0 and starts where the next bin starts (at max when none follows). Both
// arrays get the size nbins. False when nbins < 1 or m <= nbins.
ORV_API bool simpleHistogram(orv::TAry<float>& data, int nbins, orv::TAry<float>& binStart,
                             orv::TAry<float>& binFraction, float& median, float& max, float& min);

// Weighted fixed-width histogram: nbins = trunc(2 / (1 - f)) bins (in float: f = 0 gives 2,
// 0.5 gives 4, 0.9 gives 19) of equal width over [min, max] of the values; binTop[k] is the upper
// edge of bin k, binFraction[k] the share of the total weight of the values in it (a value on an
// inner edge goes to the bin above; all values equal put everything in bin 0). median is the
// centre of the bin in which the running share first exceeds one half (the edge between two bins
// when a run of bins holds exactly one half); lo is the lower edge of the bin in which the share
// counted from below first exceeds f, hi the upper edge of the bin in which the share counted
// from above first exceeds f. False unless 0 <= f < 1 and values.count > nbins.
ORV_API bool simpleHistogram(orv::TAry<float> const& values, orv::TAry<float> const& weights,
                             float f, orv::TAry<float>& binTop, orv::TAry<float>& binFraction,
                             float& median, float& hi, float& lo);

// Weighted median and f-trimmed range: sorts values ascending in place carrying the weights
// (sort2), then scales the weights to sum 1 (the caller's weights change). median: the value at
// which the running weight first exceeds one half, or the mean of the two values around it when
// the running weight equals one half exactly. lo: the value at which the weight counted from
// below first exceeds f; hi: the value at which the weight counted from above first exceeds f
// (symmetric: with 10 values of equal weight and f = 0.1, lo = values[1], hi = values[8]). The
// running weights are summed in double from the caller's weights. False unless 0 <= f < 1 and
// values is not empty.
ORV_API bool sortedHistogram(orv::TAry<float>& values, orv::TAry<float>& weights, float f,
                             float& median, float& hi, float& lo);

// The same with equal weights: sorts values ascending in place; median as in the equal-count
// histogram; lo = values[k] for the first k with (k + 1) / n > f, hi = values[n - 1 - k] for the
// same count from above; f = 0 gives the whole range. False unless 0 <= f < 1 and values is not
// empty.
ORV_API bool sortedHistogram(orv::TAry<float>& values, float f, float& median, float& hi,
                             float& lo);

#endif  // ORV_GEOMETRY_HISTOGRAM_H
