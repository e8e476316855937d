// Random numbers: the lagged-Fibonacci generator for doubles in [0, 1) (lags 100 and 37, with
// the published ranf_array and ranf_start procedures in the form whose start-up keeps a parallel
// array of ulp markers), and the process-wide source that the library draws from.
//
//   double x = orv::RandomNumber();            // the process-wide source, under its lock
//   double v[3];
//   orv::NRandomNumbers(v, 3);
//   orv::SetRandomSeed(42);                    // restarts the process-wide sequence
//
//   orv::KnuthRandom own(7);                   // a generator of the caller's own, no lock
//   own.GetMany(v, 3);
//
// The process-wide source starts with seed 0, so every process draws the same sequence unless
// the host seeds it: the values are reproducible, not secret.
#ifndef ORV_CORE_RANDOM_H
#define ORV_CORE_RANDOM_H

#include <orv/config.h>

namespace orv {

// A value of the process-wide source: under its lock, refills the buffer with 200 values when it
// is used up, then hands out the next buffered value.
ORV_API double RandomNumber();
// Under the lock, n values of the process-wide source into out (KnuthRandom::GetMany on the same
// buffer as RandomNumber). Nothing for n <= 0.
ORV_API void NRandomNumbers(double* out, int n);
// Under the lock, restarts the process-wide source with seed and marks its buffer used up, so
// the next draw begins the new sequence. SetRandomSeed(0) gives the sequence of a fresh process.
ORV_API void SetRandomSeed(int seed);

class ORV_API KnuthRandom {
 public:
  static constexpr int kLongLag = 100;  // KK
  static constexpr int kShortLag = 37;  // LL
  static constexpr int kBufferSize = 200;

  // A generator started with seed (only its low 30 bits count), its buffer used up.
  explicit KnuthRandom(int seed = 0);

  // Copies n values to out: first what is left in the buffer; then whole blocks of 200 generated
  // straight into out; a remainder r > 0 comes from a refilled buffer (its first r values, used =
  // r). Nothing for n <= 0.
  void GetMany(double* out, int n);

  double state[kLongLag];      // the generator's state (ran_u)
  double buffer[kBufferSize];  // values generated and not yet handed out from `used` on
  int used;                    // values of the buffer already handed out

 private:
  // ranf_start: the state for the seed's low 30 bits.
  void Start(int seed);
  // ranf_array: out[0..99] = state, out[j] = frac(out[j - 100] + out[j - 37]) up to n - 1, then the
  // state advances past them. n >= 100.
  void Refill(double* out, int n);

  friend double RandomNumber();
  friend void NRandomNumbers(double* out, int n);
  friend void SetRandomSeed(int seed);
};

}  // namespace orv

#endif  // ORV_CORE_RANDOM_H
