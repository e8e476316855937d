// Reading real numbers from a stream for the value-type and Tensor extractors.
#ifndef ORV_GEOMETRY_TEXT_INPUT_H
#define ORV_GEOMETRY_TEXT_INPUT_H

#include <iosfwd>

namespace orv::detail {

// Reads one real number as the stream's extractor does (a sentry skips white space when
// skipws is set; the longest prefix that forms a number is consumed; failure sets failbit and
// stores 0; a value beyond the type's range sets failbit and stores the largest finite value
// with its sign), but always in the "C" locale, and also accepting what the library itself
// and the Windows run-time write: "inf", "infinity", "nan" (any case) and "1.#INF", "-1.#IND",
// "1.#QNAN", "1.#SNAN" (with any digits after them).
std::istream& ReadReal(std::istream& is, double& out);
std::istream& ReadReal(std::istream& is, float& out);

}  // namespace orv::detail

#endif  // ORV_GEOMETRY_TEXT_INPUT_H
