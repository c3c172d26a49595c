// Powers with a fixed exponent for the hot loops of the stream packages:
// x^(5/3) and x^(3/5) as std::pow gives them for the double exponents
// 5.0 / 3.0 and 0.6, in about two thirds of its time.  On a processor with
// fused multiply-add (checked once at start-up) the power comes from a
// table over the mantissa and a short series; the result is within one
// unit in the last place of std::pow's and equal to it for some 99.7 % of
// arguments (see fixedpow.cpp).  Elsewhere, and for x outside
// [2^-600, 2^601) or not a positive finite number, the call is std::pow's.
#pragma once

namespace pel {

// std::pow(x, 5.0 / 3.0)
double pow_five_thirds(double x);
// std::pow(x, 0.6)
double pow_three_fifths(double x);

}  // namespace pel
