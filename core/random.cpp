// The lagged-Fibonacci generator of doubles (ranf_array, and ranf_start in its form with a
// parallel array of ulp markers) and the process-wide source.
#include <orv/core/random.h>

#include <orv/platform/win32_sync.h>

#include <cstring>

namespace orv {

namespace {

constexpr int KK = KnuthRandom::kLongLag;
constexpr int LL = KnuthRandom::kShortLag;
constexpr int TT = 70;  // rounds of the start-up after the seed's bits are used up, plus one

// (x + y) mod 1 for x, y in [0, 1); exact, since both are multiples of 2^-52.
inline double ModSum(double x, double y) {
  double const s = x + y;
  return s - static_cast<int>(s);
}

struct RandomSource {
  win32::CriticalSection lock;
  KnuthRandom rng{0};
};

// Created on first use; the function-local static makes two first draws on different threads
// create it once.
RandomSource& Source() {
  static RandomSource source;
  return source;
}

}  // namespace

KnuthRandom::KnuthRandom(int seed) : used(kBufferSize) {
  std::memset(buffer, 0, sizeof buffer);
  Start(seed);
}

void KnuthRandom::Start(int seed) {
  double u[KK + KK - 1];
  double ul[KK + KK - 1];  // ulp where u's lowest bit is set ("odd"), else 0
  double const ulp = (1.0 / (1L << 30)) / (1L << 22);  // 2^-52
  long const seed30 = static_cast<long>(seed) & 0x3fffffffL;
  double ss = 2.0 * ulp * static_cast<double>(seed30 + 2);
  int j = 0;
  for (; j < KK; ++j) {  // bootstrap the buffer
    u[j] = ss;
    ul[j] = 0.0;
    ss += ss;
    if (ss >= 1.0) ss -= 1.0 - 2 * ulp;  // cyclic shift of 51 bits
  }
  for (; j < KK + KK - 1; ++j) u[j] = ul[j] = 0.0;
  u[1] += ulp;  // make u[1] (and only u[1]) "odd"
  ul[1] = ulp;
  long s = seed30;
  int t = TT - 1;
  while (t != 0) {
    for (j = KK - 1; j > 0; --j) {  // "square"
      ul[j + j] = ul[j];
      u[j + j] = u[j];
    }
    for (j = KK + KK - 2; j > KK - LL; j -= 2) {
      ul[KK + KK - 1 - j] = 0.0;
      u[KK + KK - 1 - j] = u[j] - ul[j];
    }
    for (j = KK + KK - 2; j >= KK; --j) {
      if (ul[j] == 0.0) continue;
      ul[j - (KK - LL)] = ulp - ul[j - (KK - LL)];
      u[j - (KK - LL)] = ModSum(u[j - (KK - LL)], u[j]);
      ul[j - KK] = ulp - ul[j - KK];
      u[j - KK] = ModSum(u[j - KK], u[j]);
    }
    if (s & 1) {  // "multiply by z"
      for (j = KK; j > 0; --j) {
        ul[j] = ul[j - 1];
        u[j] = u[j - 1];
      }
      ul[0] = ul[KK];  // shift the buffer cyclically
      u[0] = u[KK];
      if (ul[KK] != 0.0) {
        ul[LL] = ulp - ul[LL];
        u[LL] = ModSum(u[LL], u[KK]);
      }
    }
    if (s != 0)
      s >>= 1;
    else
      --t;
  }
  for (j = 0; j < LL; ++j) state[j + KK - LL] = u[j];
  for (; j < KK; ++j) state[j - LL] = u[j];
}

void KnuthRandom::Refill(double* out, int n) {
  ORV_ASSERT(n >= KK);
  int j = 0;
  for (; j < KK; ++j) out[j] = state[j];
  for (; j < n; ++j) out[j] = ModSum(out[j - KK], out[j - LL]);
  int i = 0;
  for (; i < LL; ++i, ++j) state[i] = ModSum(out[j - KK], out[j - LL]);
  for (; i < KK; ++i, ++j) state[i] = ModSum(out[j - KK], state[i - LL]);
}

void KnuthRandom::GetMany(double* out, int n) {
  if (n <= 0) return;
  int const buffered = kBufferSize - used < n ? kBufferSize - used : n;
  std::memcpy(out, buffer + used, sizeof(double) * buffered);
  used += buffered;
  out += buffered;
  n -= buffered;
  for (; n >= kBufferSize; n -= kBufferSize, out += kBufferSize) Refill(out, kBufferSize);
  if (n > 0) {
    Refill(buffer, kBufferSize);
    std::memcpy(out, buffer, sizeof(double) * n);
    used = n;
  }
}

double RandomNumber() {
  RandomSource& src = Source();
  win32::CriticalSectionLock guard(src.lock.Get());
  KnuthRandom& r = src.rng;
  if (r.used == KnuthRandom::kBufferSize) {
    r.Refill(r.buffer, KnuthRandom::kBufferSize);
    r.used = 0;
  }
  return r.buffer[r.used++];
}

void NRandomNumbers(double* out, int n) {
  RandomSource& src = Source();
  win32::CriticalSectionLock guard(src.lock.Get());
  src.rng.GetMany(out, n);
}

void SetRandomSeed(int seed) {
  RandomSource& src = Source();
  win32::CriticalSectionLock guard(src.lock.Get());
  src.rng.Start(seed);
  src.rng.used = KnuthRandom::kBufferSize;
}

}  // namespace orv
