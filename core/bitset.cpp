// The growable bit set.
#include <orv/core/bitset.h>

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv {

namespace {

// Rounds up to whole words, so 32 bits give 1 and 33 give 2; negative counts give 0. The 64-bit
// sum keeps counts near INT_MAX from overflowing.
int WordsFor(int64_t bits) { return static_cast<int>((std::max<int64_t>(bits, 0) + 31) / 32); }

// The words come back uninitialized, so each caller fills them itself. The block is released with
// free_chk.
uint32_t* AllocWords(int n) { return static_cast<uint32_t*>(malloc_chk(n * 4)); }

// True when the view's words lie (even partly) inside the block.
bool Aliases(bitptr const& v, uint32_t const* words, int capacityWords) {
  // Compares half-open ranges, so a view that starts right where the block ends does not count as
  // inside it.
  if (v.words == nullptr || words == nullptr) return false;
  uint32_t const* end = words + capacityWords;
  uint32_t const* vend = v.words + v.GetNumWords();
  return v.words < end && vend > words;
}

// A private copy of a view's words, for views into a block about to move.
struct WordCopy {
  uint32_t* words = nullptr;
  ~WordCopy() { free_chk(words); }
};

}  // namespace

IBitSet::IBitSet(int n) : IBitSet() {
  ORV_ASSERT(n >= 0);
  int nw = WordsFor(n);
  words = AllocWords(nw);
  if (nw > 0) std::memset(words, 0, static_cast<size_t>(nw) * 4);
  capacityWords = nw;
  nbits = n;
}

IBitSet::IBitSet(IBitSet const& other) : IBitSet() {
  int nw = WordsFor(other.nbits);
  words = AllocWords(nw);
  if (nw > 0) std::memcpy(words, other.words, static_cast<size_t>(nw) * 4);
  capacityWords = nw;
  nbits = other.nbits;
}

IBitSet& IBitSet::operator=(IBitSet const& other) {
  if (this == &other) return *this;
  IBitSet copy(other);
  Swap(copy);
  return *this;
}

// The view may point into this set's own block. Without growth the block stays put and memmove
// copes with the overlap; only when growth would move the block is a private copy needed first.
IBitSet& IBitSet::operator=(bitptr const& view) {
  if (view.words == words && view.nbits == nbits) return *this;
  int nw = view.GetNumWords();
  WordCopy keep;
  bitptr src = view;
  if (Aliases(view, words, capacityWords) && view.nbits > capacityWords * 32) {
    // Growing moves the block: read the view from a private copy.
    keep.words = AllocWords(nw);
    std::memcpy(keep.words, view.words, static_cast<size_t>(nw) * 4);
    src.words = keep.words;
  }
  GrowExact(view.nbits);
  if (nw > 0) std::memmove(words, src.words, static_cast<size_t>(nw) * 4);
  nbits = view.nbits;
  return *this;
}

IBitSet::~IBitSet() { free_chk(words); }

void IBitSet::Swap(IBitSet& other) {
  std::swap(nbits, other.nbits);
  std::swap(words, other.words);
  std::swap(capacityWords, other.capacityWords);
}

// May shrink as well as grow. Bits beyond the new capacity are dropped and nbits is cut to match;
// words gained are not cleared, which is left to the caller.
void IBitSet::Realloc(int n) {
  int nw = WordsFor(n);
  words = static_cast<uint32_t*>(realloc_chk(words, nw * 4));
  capacityWords = nw;
  if (nbits > capacityWords * 32) nbits = capacityWords * 32;
}

// Grows to just the words needed, without slack, and never shrinks. The count is 64-bit so that
// callers can pass a sum of two ints and have it checked here.
void IBitSet::GrowExact(int64_t n) {
  ORV_ASSERT(n >= 0 && n <= INT_MAX);
  if (n > int64_t{capacityWords} * 32) Realloc(static_cast<int>(n));
}

void IBitSet::Ary(int n) {
  ORV_ASSERT(n >= 0);
  GrowExact(n);
  if (n > nbits) {
    // Bits past nbits may hold leftovers, for example after a shrink, and would show up as members
    // once the count rises. Going from 5 to 40 bits masks word 0 with 0x1F and clears word 1.
    if (nbits & 31) words[nbits >> 5] &= (1u << (nbits & 31)) - 1;
    int from = WordsFor(nbits), to = WordsFor(n);
    if (to > from) std::memset(words + from, 0, static_cast<size_t>(to - from) * 4);
  }
  nbits = n;
}

void IBitSet::qAry(int n) {
  if (n == nbits) return;
  Ary(n);
}

void IBitSet::AbsReserve(int n) {
  if (int64_t{n} > int64_t{capacityWords} * 32) Realloc(n);
}

void IBitSet::Dealloc() {
  free_chk(words);
  words = nullptr;
  nbits = capacityWords = 0;
}

// The indices must be ascending, distinct and below nbits, because a single pass matches them in
// order; any other index is never matched and j stops short of k. Survivors close up: removing 1
// and 3 from five bits moves old bits 0, 2 and 4 to 0, 1 and 2.
void IBitSet::Remove(aryptr<int> idx) {
  int k = idx.count;
  if (k <= 0) return;
  ORV_ASSERT(k <= nbits);
  int left = nbits - k;
  int nw = WordsFor(left);
  uint32_t* fresh = AllocWords(nw);
  if (nw > 0) std::memset(fresh, 0, static_cast<size_t>(nw) * 4);
  int j = 0, out = 0;
  for (int i = 0; i < nbits; ++i) {
    if (j < k && i == idx.data[j]) {
      ++j;
      continue;
    }
    if (GetBit(i)) fresh[out >> 5] |= 1u << (out & 31);
    ++out;
  }
  ORV_ASSERT(j == k);
  free_chk(words);
  words = fresh;
  nbits = left;
  capacityWords = nw;
}

// Appends copies of this set's own bits, chosen by index; an index may repeat. Indices must lie
// below the old count, so no bit appended here is read back as a source.
void IBitSet::AddElems(aryptr<int> const& idx) {
  int k = idx.count;
  if (k <= 0) return;
  int old = nbits;
  GrowExact(int64_t{old} + k);
  for (int j = 0; j < k; ++j) {
    ORV_ASSERT(idx.data[j] >= 0 && idx.data[j] < old);
    SetBit(old + j, GetBit(idx.data[j]));
  }
  nbits = old + k;
}

void IBitSet::Add(bitptr const& view) {
  int k = view.nbits;
  if (k <= 0) return;
  int old = nbits;
  WordCopy keep;
  bitptr src = view;
  // GrowExact may move the block and leave the view pointing at freed memory, so a view into it is
  // copied first. This is what lets a set be appended to itself.
  if (Aliases(view, words, capacityWords)) {
    int nw = view.GetNumWords();
    keep.words = AllocWords(nw);
    std::memcpy(keep.words, view.words, static_cast<size_t>(nw) * 4);
    src.words = keep.words;
  }
  GrowExact(int64_t{old} + k);
  for (int j = 0; j < k; ++j) SetBit(old + j, src.GetBit(j));
  nbits = old + k;
}

aryptr<int> IBitSet::GetAry() {
  // Clears the unused high bits of the last word, so that the integers handed out depend on the
  // set's bits alone. The result points at the set's own words and lasts only until they are
  // reallocated or freed.
  if (nbits & 31) words[nbits >> 5] &= (1u << (nbits & 31)) - 1;
  return aryptr<int>(reinterpret_cast<int*>(words), WordsFor(nbits));
}

bitalias IBitSet::LastN(int n) const {
  if (n < 1) return bitalias{0, nullptr, 0};
  // The last field is the first bit covered: 100 bits and n 30 give 70. An n above nbits starts at
  // 0. The words are shared, not copied.
  return bitalias{nbits, words, std::max(0, nbits - n)};
}

void IBitSet::AddMemUsage(double& used, double& allocated, double& blocks) const {
  used += (nbits + 7) / 8;
  allocated += 4.0 * WordsFor(nbits);
  blocks += 1;
}

void SetBit(unsigned char* bytes, int i, bool v) {
  // Bit i is counted from the least significant bit of its byte, so i 10 is byte 1 with mask 4.
  unsigned char m = static_cast<unsigned char>(1u << (i & 7));
  if (v)
    bytes[i >> 3] = static_cast<unsigned char>(bytes[i >> 3] | m);
  else
    bytes[i >> 3] = static_cast<unsigned char>(bytes[i >> 3] & ~m);
}

}  // namespace orv
