/*
 * Checks the prime and CRC tables behind the hash containers, then the string hash, and then
 * StrMap, IntMap and HashMap. RefHash recomputes the string hash byte by byte, and OrderModel
 * replays the bucket rules on plain vectors. Random operations go to a map and its model alike,
 * and the Keys helpers turn the map's iteration into a vector to compare with the model's order.
 * Tests of value lifetime share the static counters of Counted and reset them first; tests of
 * failing allocations hold a MemoryHooksGuard while they run.
 */
#include <orv/core/hashmap.h>
#include <orv/core/strmap.h>

#include <orv/core/cstring.h>
#include <orv/core/errorx.h>
#include <orv/core/memory_testhooks.h>

#include "support/counted.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

// The expected bucket counts in ascending order. The tests below use them as the reference, so a
// change to the library's table has to be repeated here.
int const kPrimes[30] = {3,        7,         17,        31,        61,         127,
                         251,      509,       1021,      2039,      4093,       8191,
                         16381,    32749,     65521,     131071,    262139,     524287,
                         1048573,  2097143,   4194301,   8388593,   16777213,   33554393,
                         67108859, 134217689, 268435399, 536870909, 1073741789, 2147483647};

// FindHashPrime gives the smallest entry not below its argument, FindNextHashPrime the smallest
// one above it. So 3 stays 3 for the former and becomes 7 for the latter. No int lies above the
// last entry, and the next prime there is 31.
TEST(HashPrimeTest, EdgeCases) {
  EXPECT_EQ(orv::FindHashPrime(0), 3);
  EXPECT_EQ(orv::FindHashPrime(-7), 3);
  EXPECT_EQ(orv::FindHashPrime(3), 3);
  EXPECT_EQ(orv::FindNextHashPrime(3), 7);
  EXPECT_EQ(orv::FindHashPrime(4), 7);
  EXPECT_EQ(orv::FindNextHashPrime(0), 3);
  EXPECT_EQ(orv::FindHashPrime(2147483647), 2147483647);
  EXPECT_EQ(orv::FindNextHashPrime(2147483647), 31);
}

TEST(HashPrimeTest, EveryTableEntry) {
  for (int i = 0; i < 30; ++i) {
    int p = kPrimes[i];
    SCOPED_TRACE(p);
    EXPECT_EQ(orv::FindHashPrime(p), p);
    // Neighbouring entries are more than 1 apart, so p - 1 lies above the previous entry and must
    // round up to p.
    EXPECT_EQ(orv::FindHashPrime(p - 1), p);
    int next = i + 1 < 30 ? kPrimes[i + 1] : 31;
    EXPECT_EQ(orv::FindNextHashPrime(p), next);
    // Past the last entry p + 1 would overflow int.
    if (p < 2147483647) {
      EXPECT_EQ(orv::FindHashPrime(p + 1), next);
    }
  }
}

TEST(Crc32TableTest, IsTheReflectedIeeeTable) {
  EXPECT_EQ(orv::crc32_table[0], 0u);
  EXPECT_EQ(orv::crc32_table[1], 0x77073096u);
  EXPECT_EQ(orv::crc32_table[0x61], 0x3AB551CEu);
  EXPECT_EQ(orv::crc32_table[255], 0x2D02EF8Du);
  // The standard CRC-32 check value of "123456789", computed with the table.
  uint32_t crc = 0xFFFFFFFFu;
  for (char c : std::string("123456789")) {
    // The reflected form shifts right and picks the entry by the low byte. The string hash below
    // uses the same table but shifts left and indexes by the high byte, so its values are not
    // standard CRC-32 values.
    crc = (crc >> 8) ^ orv::crc32_table[(crc ^ static_cast<unsigned char>(c)) & 0xFF];
  }
  EXPECT_EQ(crc ^ 0xFFFFFFFFu, 0xCBF43926u);
}

// The string hash written out from its definition.
uint32_t RefHash(std::string const& key, bool caseSensitive) {
  uint32_t h = 0;
  // Reading into unsigned char keeps bytes from 128 up positive, so the index below stays within
  // the 256 entries.
  for (unsigned char b : key) {
    if (!caseSensitive && b >= 'A' && b <= 'Z') b = static_cast<unsigned char>(b + 32);
    // The top byte is shifted out and selects the entry together with the key byte. For "ab" the
    // first step gives table[0x61] = 0x3AB551CE, and the second uses index 0x3A ^ 0x62 = 0x58.
    h = (h << 8) ^ orv::crc32_table[(h >> 24) ^ b];
  }
  return h;
}

TEST(StrMapHashTest, GoldenValues) {
  uint32_t const* T = orv::crc32_table;
  EXPECT_EQ(orv::StrMapBase::HashKey("a", true), T[0x61]);
  EXPECT_EQ(orv::StrMapBase::HashKey("A", false), T[0x61]);
  EXPECT_EQ(orv::StrMapBase::HashKey("A", true), T[0x41]);
  uint32_t h = T[0x61];
  EXPECT_EQ(orv::StrMapBase::HashKey("ab", true), (h << 8) ^ T[(h >> 24) ^ 0x62]);
  EXPECT_EQ(orv::StrMapBase::HashKey("", true), 0u);
  // Bytes of 128 and above are unsigned and never folded.
  std::string high("\xFF\xC4x", 3);
  EXPECT_EQ(orv::StrMapBase::HashKey(orv::strptr(high.data(), 3), true), RefHash(high, true));
  // The expected value is the case-sensitive one on purpose. 0xC4 without its top bit is 'D', so a
  // fold that tested only seven bits would change the hash here.
  EXPECT_EQ(orv::StrMapBase::HashKey(orv::strptr(high.data(), 3), false), RefHash(high, true));
  EXPECT_EQ(orv::StrMapBase::HashKey("MiXeD", false), RefHash("mixed", true));
}

// The hash runs eight and four bytes at a time and takes the last bytes in one step; every
// length, tail and byte class (around 'A' and 'Z',
// 128 and above, whose low seven bits may look like a letter, NUL) must give the byte-wise value.
TEST(StrMapHashTest, MatchesTheByteWiseDefinition) {
  // The fixed seed makes a failure repeatable. Lengths up to 41 give zero to five blocks of eight
  // bytes with every possible tail behind them.
  std::mt19937 rng(2024);
  unsigned char const specials[] = {0,   '@', 'A',  'M',  'Z',  '[',  '`',  'a',
                                    'z', '{', 0x7F, 0x80, 0xC1, 0xDA, 0xE1, 0xFF};
  for (int length = 0; length <= 41; ++length) {
    for (int round = 0; round < 20; ++round) {
      std::string key(static_cast<size_t>(length), ' ');
      for (char& c : key) {
        // Odd rounds draw from the border cases alone, even rounds from all 256 byte values.
        c = static_cast<char>(round % 2 ? specials[rng() % sizeof(specials)] : rng() % 256);
      }
      SCOPED_TRACE(testing::Message() << "length " << length << ", round " << round);
      orv::strptr view(key.data(), length);
      EXPECT_EQ(orv::StrMapBase::HashKey(view, true), RefHash(key, true));
      EXPECT_EQ(orv::StrMapBase::HashKey(view, false), RefHash(key, false));
    }
  }
}

// The iteration order of the maps, modelled from the rules: front insertion, growth before the
// lookup when one more entry would exceed twice the buckets, and the rehash list order.
template <class K, class HashFn>
class OrderModel {
 public:
  explicit OrderModel(HashFn hash) : m_hash(hash), m_buckets(3) {}

  // The growth test comes before the lookup, so adding a present key can rehash as well. With 3
  // buckets and 6 entries, 6 + 1 > 6 holds and any Add moves to 7 buckets.
  void Add(K const& key) {
    if (m_count + 1 > 2 * static_cast<int>(m_buckets.size())) {
      Rehash(orv::FindNextHashPrime(static_cast<int>(m_buckets.size())));
    }
    // Take the chain only after the possible rehash, which replaces all the vectors and would
    // leave an earlier reference dangling.
    auto& chain = m_buckets[m_hash(key) % m_buckets.size()];
    if (std::find(chain.begin(), chain.end(), key) != chain.end()) return;
    chain.insert(chain.begin(), key);
    ++m_count;
  }
  void Remove(K const& key) {
    auto& chain = m_buckets[m_hash(key) % m_buckets.size()];
    auto it = std::find(chain.begin(), chain.end(), key);
    if (it != chain.end()) {
      chain.erase(it);
      --m_count;
    }
  }
  void Rehash(int n) {
    // The early return matters for the order: a rehash to the same count would reverse every
    // chain.
    if (n == static_cast<int>(m_buckets.size())) return;
    std::vector<K> list;
    // Each chain goes in front of the list as a whole, so the last bucket leads while the order
    // inside a chain is kept. The front insertion below then turns the order round. The chains
    // {15, 0}, {1, 7}, {8, 14} give the list 8, 14, 1, 7, 15, 0, and with 7 buckets bucket 0
    // becomes {0, 7, 14} and bucket 1 {15, 1, 8}.
    for (auto& chain : m_buckets) list.insert(list.begin(), chain.begin(), chain.end());
    m_buckets.assign(n, {});
    for (K const& k : list) {
      auto& chain = m_buckets[m_hash(k) % n];
      chain.insert(chain.begin(), k);
    }
  }
  // Buckets in ascending order, each chain from its newest entry to its oldest, as the iterators
  // of the maps are expected to walk them.
  std::vector<K> Order() const {
    std::vector<K> out;
    for (auto& chain : m_buckets) out.insert(out.end(), chain.begin(), chain.end());
    return out;
  }
  int Buckets() const { return static_cast<int>(m_buckets.size()); }

 private:
  HashFn m_hash;
  std::vector<std::vector<K>> m_buckets;
  int m_count = 0;
};

std::vector<std::string> Keys(orv::StrMapBase const& m) {
  std::vector<std::string> out;
  for (orv::StrMapBase::Iter it(m); !it.AtEnd(); it.Next()) {
    // The length is passed along so that a key with a NUL inside is not cut short.
    out.emplace_back(it.GetKey().GetChars(), it.GetKey().GetLength());
  }
  return out;
}

std::vector<int> Keys(orv::IntMapBase const& m) {
  orv::TAry<int> keys;
  m.GetKeys(keys);
  return std::vector<int>(keys.begin(), keys.end());
}

TEST(StrMapTest, GrowsToTheNextPrimeBeforeTheSeventhKey) {
  orv::StrMap<int> m;
  EXPECT_EQ(m.GetBucketCount(), 3);
  // Growth comes with the key that would exceed twice the bucket count: the 7th, as 7 > 2 x 3, and
  // the 15th, as 15 > 2 x 7.
  int const expect[] = {3, 3, 3, 3, 3, 3, 7, 7, 7, 7, 7, 7, 7, 7, 17};
  for (int i = 0; i < 15; ++i) {
    m.Add(("k" + std::to_string(i)).c_str(), i);
    EXPECT_EQ(m.GetBucketCount(), expect[i]) << "after key " << i + 1;
  }
  // An existing key still runs the growth test first.
  orv::IntMap<int> im;
  for (int i = 0; i < 6; ++i) im.Add(i, i);
  EXPECT_EQ(im.GetBucketCount(), 3);
  // Key 0 is present, so the count stays 6, yet the test 6 + 1 > 6 has already moved the map to 7
  // buckets.
  im.Add(0, 9);
  EXPECT_EQ(im.GetBucketCount(), 7);
  EXPECT_EQ(im.GetCount(), 6);
}

TEST(IntMapTest, IterationOrderGolden) {
  // Buckets of 3: {15, 0}, {1, 7}, {8, 14}; the seventh key rehashes into 7 buckets.
  orv::IntMap<int> m;
  for (int k : {0, 7, 14, 1, 8, 15}) m.Add(k, k * 10);
  EXPECT_EQ(Keys(m), (std::vector<int>{15, 0, 1, 7, 8, 14}));
  m.Add(2, 20);
  EXPECT_EQ(m.GetBucketCount(), 7);
  EXPECT_EQ(Keys(m), (std::vector<int>{0, 7, 14, 15, 1, 8, 2}));
  orv::IntMap<int> copy(m);
  // A copy has to repeat the chains exactly. Adding the keys one by one in iteration order would
  // put them at the front and reverse each chain.
  EXPECT_EQ(Keys(copy), Keys(m));
  orv::IntMap<int> assigned;
  assigned.Add(99, 1);
  assigned = m;
  EXPECT_EQ(Keys(assigned), Keys(m));
  EXPECT_EQ(*assigned.Find(14), 140);
  EXPECT_EQ(assigned.Find(99), nullptr);
}

TEST(StrMapTest, IterationOrderFollowsTheModel) {
  for (bool cs : {true, false}) {
    SCOPED_TRACE(cs);
    std::mt19937 rng(7);
    orv::StrMap<int> m(cs);
    auto hash = [cs](std::string const& k) { return RefHash(k, cs); };
    OrderModel<std::string, decltype(hash)> model(hash);
    for (int step = 0; step < 3000; ++step) {
      std::string key = "key" + std::to_string(rng() % 700);
      // About one step in four removes a key. With only 700 possible keys, many removals hit and
      // many additions meet a key that is present, which must leave its position alone.
      if (rng() % 4 == 0) {
        m.Remove(key.c_str());
        model.Remove(key);
      } else {
        m.Add(key.c_str(), step);
        model.Add(key);
      }
    }
    EXPECT_EQ(m.GetBucketCount(), model.Buckets());
    EXPECT_EQ(Keys(m), model.Order());
    orv::StrMap<int> copy(m);
    EXPECT_EQ(Keys(copy), model.Order());
    // An explicit rehash follows the same list order as automatic growth, so the model predicts it
    // too.
    m.Realloc(61);
    model.Rehash(61);
    EXPECT_EQ(Keys(m), model.Order());
  }
}

TEST(IntMapTest, IterationOrderFollowsTheModel) {
  std::mt19937 rng(11);
  orv::IntMap<int> m;
  // The bucket of an int key comes from its unsigned value. A signed remainder would be negative
  // for keys below zero.
  auto hash = [](int k) { return static_cast<unsigned>(k); };
  OrderModel<int, decltype(hash)> model(hash);
  for (int step = 0; step < 3000; ++step) {
    int key = static_cast<int>(rng() % 2000) - 1000;  // negative keys: bucket of (unsigned) key
    if (rng() % 4 == 0) {
      m.Remove(key);
      model.Remove(key);
    } else {
      m.Add(key, step);
      model.Add(key);
    }
  }
  EXPECT_EQ(m.GetBucketCount(), model.Buckets());
  EXPECT_EQ(Keys(m), model.Order());
}

TEST(StrMapTest, CaseSensitivity) {
  orv::StrMap<int> ci(false);
  ci.Add("Name", 1);
  ci.Add("NAME", 2);
  EXPECT_EQ(ci.GetCount(), 1);
  EXPECT_EQ(*ci.Find("name"), 2);
  EXPECT_EQ(Keys(ci), (std::vector<std::string>{"Name"}));  // the first form stays
  EXPECT_TRUE(ci.Remove("nAmE"));

  orv::StrMap<int> cs;
  cs.Add("Name", 1);
  cs.Add("NAME", 2);
  EXPECT_EQ(cs.GetCount(), 2);
  EXPECT_EQ(cs.Find("name"), nullptr);
  EXPECT_EQ(*cs.Find("NAME"), 2);
}

TEST(StrMapTest, KeysWithNulBytesStayDistinct) {
  for (bool cs : {true, false}) {
    SCOPED_TRACE(cs);
    orv::StrMap<int> m(cs);
    m.Add(orv::strptr("a\0b", 3), 1);
    m.Add(orv::strptr("a\0c", 3), 2);
    m.Add(orv::strptr("a", 1), 3);
    EXPECT_EQ(m.GetCount(), 3);
    EXPECT_EQ(*m.Find(orv::strptr("a\0b", 3)), 1);
    EXPECT_EQ(*m.Find(orv::strptr("a\0c", 3)), 2);
    EXPECT_EQ(*m.Find("a"), 3);
    // Shares its two bytes with the start of both longer keys, so only the length tells it apart.
    EXPECT_EQ(m.Find(orv::strptr("a\0", 2)), nullptr);
  }
}

// Entries keep a copy of their keys' first bytes; keys of equal hash and length must still be
// told apart, whether they differ inside that copy (short keys) or only past it (long keys).
TEST(StrMapTest, KeysOfEqualHashAndLengthStayDistinct) {
  // The prefix decides where two keys first differ, and the tail supplies the random part. With
  // the 16-character prefix the first 16 bytes agree, and with the longest one the first 32 do.
  struct Case {
    std::string prefix;
    int randomTail;
    bool caseSensitive;
  };
  Case const cases[] = {{"", 10, true},
                        {"", 10, false},
                        {"", 16, true},
                        {"shared-prefix-16", 8, true},
                        {"shared-prefix-16", 8, false},
                        {"a-longer-shared-prefix-of-32-chr", 8, true}};
  for (Case const& c : cases) {
    SCOPED_TRACE(c.prefix + " + " + std::to_string(c.randomTail));
    // Random lower-case keys: among 300000, some two share a hash (about 10 pairs expected).
    std::mt19937 rng(7);
    std::vector<std::pair<uint32_t, std::string>> keys(300000);
    for (auto& [h, key] : keys) {
      key = c.prefix;
      for (int k = 0; k < c.randomTail; ++k) key += static_cast<char>('a' + rng() % 26);
      // The keys hold no upper-case letters, so this hash is also the one a case-insensitive map
      // computes.
      h = RefHash(key, true);
    }
    // Sorting by hash first brings equal hashes next to each other, so comparing neighbours finds
    // a pair.
    std::sort(keys.begin(), keys.end());
    std::string a, b;
    for (size_t i = 1; i < keys.size() && a.empty(); ++i) {
      // The second test skips a key that was drawn twice, which would be no collision.
      if (keys[i].first == keys[i - 1].first && keys[i].second != keys[i - 1].second) {
        a = keys[i - 1].second;
        b = keys[i].second;
      }
    }
    ASSERT_FALSE(a.empty());
    ASSERT_EQ(a.size(), b.size());
    orv::StrMap<int> m(c.caseSensitive);
    m.Add(a.c_str(), 1);
    // Hash and length of b match the stored a, so only the comparison of the bytes can reject it.
    // The same holds for the Remove below, which must not take a away.
    EXPECT_EQ(m.Find(b.c_str()), nullptr);
    EXPECT_FALSE(m.Remove(b.c_str()));
    m.Add(b.c_str(), 2);
    ASSERT_EQ(m.GetCount(), 2);
    // Folding maps this form back onto b. It is found only without case sensitivity and must then
    // lead to the value of b, not to that of a.
    std::string upperB = b;
    for (char& ch : upperB) ch = static_cast<char>(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    int* foundUpper = m.Find(upperB.c_str());
    if (c.caseSensitive) {
      EXPECT_EQ(foundUpper, nullptr);
    } else {
      ASSERT_NE(foundUpper, nullptr);
      EXPECT_EQ(*foundUpper, 2);
    }
    EXPECT_TRUE(m.Remove(a.c_str()));
    ASSERT_NE(m.Find(b.c_str()), nullptr);
    EXPECT_EQ(*m.Find(b.c_str()), 2);
    EXPECT_EQ(m.Find(a.c_str()), nullptr);
    // A copy carries the keys' copies along.
    orv::StrMap<int> copy(m);
    ASSERT_NE(copy.Find(b.c_str()), nullptr);
    EXPECT_EQ(copy.Find(a.c_str()), nullptr);
    orv::StrMap<int>::Iter it(copy);
    // Only b is left in the copy, so the first entry of the iterator has to carry its full key.
    EXPECT_EQ(std::string(it.GetKey().GetChars(), static_cast<size_t>(it.GetKey().GetLength())), b);
  }
}

TEST(StrMapTest, AddAssignsAndMaybeAddKeeps) {
  orv::StrMap<orv::cstring> m;
  EXPECT_EQ(*m.Add("k", orv::cstring("one")), "one");
  EXPECT_EQ(*m.Add("k", orv::cstring("two")), "two");  // present: assigned
  EXPECT_FALSE(m.MaybeAdd("k", orv::cstring("three")));
  EXPECT_EQ(*m.Find("k"), "two");
  EXPECT_TRUE(m.MaybeAdd("j", orv::cstring("four")));
  // Set to the opposite of what the call should report, so that a call which never writes the flag
  // is noticed.
  bool isNew = true;
  EXPECT_EQ(*m.AddNoValue("j", isNew), "four");
  EXPECT_FALSE(isNew);
  orv::cstring* fresh = m.AddNoValue("new", isNew);
  EXPECT_TRUE(isNew);
  EXPECT_TRUE(fresh->IsEmpty());  // default-constructed
  EXPECT_TRUE(m.Add("other")->IsEmpty());
  // The entries are k, j, new and other; assigning and refusing added none.
  EXPECT_EQ(m.GetCount(), 4);
}

TEST(StrMapTest, MissingKeysAreNoError) {
  orv::StrMap<int> m;
  EXPECT_EQ(m.Find("x"), nullptr);
  EXPECT_FALSE(m.Remove("x"));
  m.Add("y", 1);
  EXPECT_EQ(m.Find("x"), nullptr);
  EXPECT_FALSE(m.Remove("x"));
  EXPECT_TRUE(m.Remove("y"));
  EXPECT_FALSE(m.Remove("y"));
  EXPECT_EQ(m.GetCount(), 0);
  orv::IntMap<int> im;
  EXPECT_EQ(im.Find(4), nullptr);
  EXPECT_FALSE(im.Remove(4));
}

TEST(StrMapTest, FlushResetsBucketsAndReusesNodes) {
  orv::StrMap<int> m;
  for (int i = 0; i < 100; ++i) m.Add(("n" + std::to_string(i)).c_str(), i);
  // The 63rd key exceeds 2 x 31 and brings 61 buckets, which are enough for 122 entries.
  EXPECT_EQ(m.GetBucketCount(), 61);
  double used = 0, allocated = 0, blocks = 0;
  m.AddMemUsage(used, allocated, blocks);
  m.Flush();
  EXPECT_EQ(m.GetCount(), 0);
  EXPECT_EQ(m.GetBucketCount(), 3);
  EXPECT_EQ(m.GetNumPoolNodes(), 0);
  EXPECT_TRUE(Keys(m).empty());
  // The new keys are as long as the old ones and equally many, so the refill passes through the
  // same bucket counts and needs the same amount of memory. That makes the comparison of the
  // totals exact.
  for (int i = 0; i < 100; ++i) m.Add(("m" + std::to_string(i)).c_str(), i);
  double used2 = 0, allocated2 = 0, blocks2 = 0;
  m.AddMemUsage(used2, allocated2, blocks2);
  EXPECT_EQ(allocated2, allocated);  // the pool's chunks and the bucket storage were reused
  EXPECT_EQ(blocks2, blocks);
  EXPECT_EQ(m.GetNumPoolNodes(), 100);
}

TEST(StrMapTest, ValuesStayPutAcrossRehash) {
  orv::StrMap<int> m;
  int* first = m.Add("first", 42);
  // With "first" that makes 501 entries, so the table grows several times, up to 251 buckets. The
  // pointer from Add must survive this: a rehash may relink the entries but not move their values.
  for (int i = 0; i < 500; ++i) m.Add(("k" + std::to_string(i)).c_str(), i);
  EXPECT_GT(m.GetBucketCount(), 61);
  EXPECT_EQ(m.Find("first"), first);
  EXPECT_EQ(*first, 42);
}

TEST(StrMapTest, SelfAssignmentKeepsTheMap) {
  orv::StrMap<int> m;
  m.Add("a", 1);
  m.Add("b", 2);
  auto before = Keys(m);
  orv::StrMap<int>& alias = m;
  // Source and target are one object, so an assignment that emptied its target first would lose
  // all entries.
  m = alias;
  EXPECT_EQ(Keys(m), before);
  EXPECT_EQ(*m.Find("b"), 2);
  orv::IntMap<int> im;
  im.Add(5, 5);
  orv::IntMap<int>& ialias = im;
  im = ialias;
  EXPECT_EQ(*im.Find(5), 5);
}

TEST(StrMapTest, AssignmentTakesTheCaseRuleOfItsSource) {
  orv::StrMap<int> ci(false);
  for (int i = 0; i < 10; ++i) ci.Add(("Key" + std::to_string(i)).c_str(), i);
  orv::StrMap<int> target(true);
  target = ci;
  EXPECT_FALSE(target.IsCaseSensitive());
  // Stored hashes depend on the case rule. If the target kept its own rule, it would hash KEY7
  // without folding and look for another value than the one stored.
  EXPECT_EQ(*target.Find("KEY7"), 7);
  EXPECT_EQ(Keys(target), Keys(ci));
}

TEST(StrMapTest, AddMapReplaceOrKeep) {
  orv::StrMap<int> a, b;
  a.Add("x", 1);
  a.Add("y", 2);
  b.Add("y", 20);
  b.Add("z", 30);
  orv::StrMap<int> keep(a);
  keep.AddMap(b, false);
  EXPECT_EQ(*keep.Find("y"), 2);
  EXPECT_EQ(*keep.Find("z"), 30);
  orv::StrMap<int> repl(a);
  repl.AddMap(b, true);
  EXPECT_EQ(*repl.Find("y"), 20);
  EXPECT_EQ(repl.GetCount(), 3);
  // The source is the map itself. Each key is already present, so nothing may be added while it is
  // walked.
  repl.AddMap(repl, true);
  EXPECT_EQ(repl.GetCount(), 3);
}

TEST(StrMapTest, SwapExchangesEverything) {
  orv::StrMap<int> a(true), b(false);
  for (int i = 0; i < 20; ++i) a.Add(("a" + std::to_string(i)).c_str(), i);
  b.Add("B", 1);
  auto ka = Keys(a), kb = Keys(b);
  a.Swap(b);
  EXPECT_EQ(Keys(a), kb);
  EXPECT_EQ(Keys(b), ka);
  EXPECT_FALSE(a.IsCaseSensitive());
  EXPECT_EQ(*a.Find("b"), 1);
  EXPECT_EQ(*b.Find("a19"), 19);
  // The nodes change owner together with their pool, so the 20 entries count for b now.
  EXPECT_EQ(b.GetNumPoolNodes(), 20);
}

TEST(StrMapTest, ReserveSizesForOneEntryPerBucket) {
  orv::StrMap<int> m;
  m.Reserve(2);  // 2 <= 2 x 3: no rehash
  EXPECT_EQ(m.GetBucketCount(), 3);
  // 100 entries exceed 2 x 3, so the map goes to the first prime not below 100. The additions that
  // follow then cause no rehash.
  m.Reserve(100);
  EXPECT_EQ(m.GetBucketCount(), 127);
  for (int i = 0; i < 100; ++i) m.Add(("r" + std::to_string(i)).c_str(), i);
  EXPECT_EQ(m.GetBucketCount(), 127);
  orv::IntMap<int> im;
  // 6 still fits into twice the 3 buckets and changes nothing; 10 does not, and the count becomes
  // 17, the first table entry from 10 up.
  im.AbsReserve(6);
  EXPECT_EQ(im.GetBucketCount(), 3);
  im.AbsReserve(10);
  EXPECT_EQ(im.GetBucketCount(), 17);
  // Realloc takes the count as given and does not round it to a prime. A count of zero is refused
  // with an exception.
  im.Realloc(5);
  EXPECT_EQ(im.GetBucketCount(), 5);
  EXPECT_THROW(im.Realloc(0), orv::ErrorX);
  im.Compact();
  double used = 0, allocated = 0, blocks = 0;
  im.AddMemUsage(used, allocated, blocks);
  EXPECT_EQ(used, allocated);  // an empty pool and 5 bucket slots exactly
  EXPECT_EQ(used, 5 * sizeof(void*));
  EXPECT_EQ(blocks, 1);
}

TEST(IntMapTest, GetKeysForgetsABorrowedArray) {
  orv::IntMap<char> m;
  m.Add(3, 'a');
  m.Add(-4, 'b');
  int borrowed[2] = {7, 8};
  // The array starts out using the caller's two ints without owning them. GetKeys must let go of
  // them and use storage of its own, not write the keys over them.
  orv::TAry<int> keys(borrowed, 2, false);
  m.GetKeys(keys);
  EXPECT_EQ(keys.count, 2);
  EXPECT_FALSE(keys.IsBorrowed());
  EXPECT_EQ(borrowed[0], 7);
  EXPECT_EQ(*m.Find(-4), 'b');
}

TEST(StrMapTest, CountedValuesAreConstructedAndDestroyedExactly) {
  using orv::test::Counted;
  Counted::Reset();
  {
    orv::StrMap<Counted> m;
    // The temporary dies at the end of the statement, so only the value inside the map stays
    // counted.
    for (int i = 0; i < 50; ++i) m.Add(("c" + std::to_string(i)).c_str(), Counted(i));
    EXPECT_EQ(Counted::live, 50);
    m.Add("c3", Counted(300));  // assigned, not added
    EXPECT_EQ(Counted::live, 50);
    EXPECT_TRUE(m.Remove("c4"));
    EXPECT_EQ(Counted::live, 49);
    {
      orv::StrMap<Counted> copy(m);
      // The copy holds its own 49 values beside the 49 of the source.
      EXPECT_EQ(Counted::live, 98);
      EXPECT_EQ(copy.Find("c3")->value, 300);
    }
    EXPECT_EQ(Counted::live, 49);
    m.Flush();
    EXPECT_EQ(Counted::live, 0);
    m.Add("again");
    EXPECT_EQ(Counted::live, 1);
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::errors, 0);
}

TEST(StrMapTest, ThrowingValueCopyLeavesTheMapValid) {
  using orv::test::Counted;
  Counted::Reset();
  {
    orv::StrMap<Counted> m;
    for (int i = 0; i < 10; ++i) m.Add(("v" + std::to_string(i)).c_str(), Counted(i));
    // The argument is the number of copies that still succeed: 0 makes the very next one throw.
    Counted::ThrowOnCopy(0);
    EXPECT_THROW(m.Add("new", Counted(1)), std::runtime_error);
    EXPECT_EQ(m.GetCount(), 10);
    EXPECT_EQ(m.Find("new"), nullptr);
    Counted::ThrowOnCopy(4);
    // Four values are copied before the fifth throws. The destructor of a half-built object does
    // not run, so the constructor itself has to clean up those four.
    EXPECT_THROW(orv::StrMap<Counted> copy(m), std::runtime_error);
    EXPECT_EQ(Counted::live, 10);  // the half-made copy destroyed what it had made
    orv::StrMap<Counted> target;
    target.Add("t", Counted(0));
    Counted::ThrowOnCopy(3);
    EXPECT_THROW(target = m, std::runtime_error);
    // The entry t is gone: the assignment gives up its old content and does not restore it after a
    // failure.
    EXPECT_EQ(target.GetCount(), 3);  // valid, with the entries copied before the failure
    EXPECT_EQ(static_cast<int>(Keys(target).size()), 3);
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::errors, 0);
}

TEST(StrMapTest, FailedAllocationKeepsEveryEntry) {
  // Declared before the map, so it is destroyed after it and the guard still holds while the map
  // frees its memory.
  orv::memtest::MemoryHooksGuard guard;
  orv::StrMap<int> m;
  // Six entries fill 3 buckets to the limit, so the next Add has to grow the table.
  for (int i = 0; i < 6; ++i) m.Add(("f" + std::to_string(i)).c_str(), i);
  auto before = Keys(m);
  // Sorted because a rehash before the failure changes the iteration order but not the set of
  // keys.
  std::sort(before.begin(), before.end());
  bool grew = false;
  // Fails the first allocation of the Add, then the second and so on, until one attempt gets
  // through. Each failed attempt must leave the map fit for the next.
  for (int nth = 1; !grew && nth < 10; ++nth) {
    SCOPED_TRACE(nth);
    orv::memtest::FailNthAllocation(nth);
    try {
      m.Add("seventh", 7);  // grows the buckets, allocates a node chunk and the key
      grew = true;
    } catch (orv::MemErrorX const&) {
      orv::memtest::ClearAllocationFailures();
      auto now = Keys(m);  // a rehash may have happened before the failure
      std::sort(now.begin(), now.end());
      EXPECT_EQ(now, before);
      EXPECT_EQ(m.Find("seventh"), nullptr);
      for (int i = 0; i < 6; ++i) EXPECT_EQ(*m.Find(("f" + std::to_string(i)).c_str()), i);
    }
  }
  // The attempt that succeeded never reached its failing allocation, so that one is still pending
  // here and would hit a later allocation.
  orv::memtest::ClearAllocationFailures();
  EXPECT_TRUE(grew);
  EXPECT_EQ(*m.Find("seventh"), 7);
}

TEST(CtorInfoTest, CStringValuesShareTheirBlock) {
  orv::CtorInfo const& info = orv::CtorInfoOf<orv::cstring>();
  EXPECT_EQ(info.valueSize, static_cast<int>(sizeof(orv::cstring)));
  // Raw storage: the strings in it begin and end only through the functions of info, so each
  // construct needs its own destroy below.
  alignas(orv::cstring) unsigned char a[sizeof(orv::cstring)], b[sizeof(orv::cstring)];
  info.construct(a);
  auto* sa = reinterpret_cast<orv::cstring*>(a);
  EXPECT_TRUE(sa->IsEmpty());
  *sa = "text";
  info.copyConstruct(b, a);
  auto* sb = reinterpret_cast<orv::cstring*>(b);
  EXPECT_EQ(sb->GetChars(), sa->GetChars());  // shared, not copied
  orv::cstring other("other");
  info.assign(b, &other);
  EXPECT_EQ(*sb, "other");
  info.destroy(a);
  info.destroy(b);
}

// ---------------------------------------------------------------------------------------------

TEST(HashMapTest, FindOrAddAddFindRemove) {
  orv::HashMap<int, int> m;
  EXPECT_EQ(m.GetBucketCount(), 3);
  bool isNew = false;
  auto* n = m.FindOrAdd(5, &isNew);
  // The flag was false before the call, so this shows that it is written for a new node, and the
  // next call that it is cleared for a known one.
  EXPECT_TRUE(isNew);
  n->value = 50;
  EXPECT_EQ(m.FindOrAdd(5, &isNew), n);
  EXPECT_FALSE(isNew);
  // The new node goes to the front of its chain and hides the older one. Remove takes only the
  // first match, after which the value 50 shows again. Code that needs unique keys has to use
  // FindOrAdd.
  m.Add(5, 51);  // no lookup: a second node, found first
  EXPECT_EQ(m.GetCount(), 2);
  EXPECT_EQ(m.Find(5)->value, 51);
  EXPECT_TRUE(m.Remove(5));
  EXPECT_EQ(m.Find(5)->value, 50);
  EXPECT_EQ(m.Find(6), nullptr);
  EXPECT_FALSE(m.Remove(6));
  orv::HashMap<int, int> sized(100, 16);
  EXPECT_EQ(sized.GetBucketCount(), 127);
}

TEST(HashMapTest, GrowsWhenTheCountAlreadyExceedsTwiceTheBuckets) {
  orv::HashMap<int, int> m;
  // This growth test looks at the count before the new node: 6 > 6 fails for the seventh key, and
  // 7 > 6 holds for the eighth. StrMap and IntMap grow one entry earlier.
  for (int i = 0; i < 7; ++i) m.FindOrAdd(i)->value = i;
  EXPECT_EQ(m.GetBucketCount(), 3);  // 7 nodes in 3 buckets
  m.FindOrAdd(7);
  EXPECT_EQ(m.GetBucketCount(), 7);
  orv::HashMap<int, int> fixed;
  // Without growth the chains just get longer, about 17 nodes in each of the 3 buckets, and every
  // lookup must still succeed.
  fixed.autoGrow = false;
  for (int i = 0; i < 50; ++i) fixed.Add(i, i);
  EXPECT_EQ(fixed.GetBucketCount(), 3);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(fixed.Find(i)->value, i);
}

TEST(HashMapTest, IterationOrderFollowsTheModel) {
  // Same rules as the string and int maps, except for the growth test (count > 2 x buckets).
  std::mt19937 rng(3);
  orv::HashMap<int, int> m;
  std::vector<std::vector<int>> model(3);
  int count = 0;
  auto rehash = [&](int n) {
    std::vector<int> list;
    for (auto& chain : model) list.insert(list.begin(), chain.begin(), chain.end());
    model.assign(n, {});
    for (int k : list)
      model[static_cast<unsigned>(k) % n].insert(model[static_cast<unsigned>(k) % n].begin(), k);
  };
  for (int step = 0; step < 2000; ++step) {
    int key = static_cast<int>(rng() % 1500);
    // Runs before the lookup, and the chain reference is taken only afterwards because rehash
    // replaces the vectors it would point to.
    if (count > 2 * static_cast<int>(model.size())) {
      rehash(orv::FindNextHashPrime(static_cast<int>(model.size())));
    }
    auto& chain = model[static_cast<unsigned>(key) % model.size()];
    bool isNew = false;
    m.FindOrAdd(key, &isNew);
    if (std::find(chain.begin(), chain.end(), key) == chain.end()) {
      chain.insert(chain.begin(), key);
      ++count;
      EXPECT_TRUE(isNew);
    }
  }
  std::vector<int> expect, got;
  for (auto& chain : model) expect.insert(expect.end(), chain.begin(), chain.end());
  for (orv::HashMap<int, int>::Iter it(m); !it.AtEnd(); it.Next()) got.push_back(it->key);
  EXPECT_EQ(m.GetBucketCount(), static_cast<int>(model.size()));
  EXPECT_EQ(got, expect);
  m.Rehash(31);
  rehash(31);
  got.clear();
  expect.clear();
  for (auto& chain : model) expect.insert(expect.end(), chain.begin(), chain.end());
  // Here the loop ends by testing the iterator itself, where the walk above asked AtEnd; both must
  // stop behind the last node.
  for (orv::HashMap<int, int>::Iter it(m); it; it.Next()) got.push_back(it->key);
  EXPECT_EQ(got, expect);
}

TEST(HashMapTest, RehashToNoBucketsIsRefused) {
  orv::HashMap<int, int> m;
  for (int i = 0; i < 5; ++i) m.FindOrAdd(i)->value = i;
  for (int n : {0, -1}) {
    SCOPED_TRACE(n);
    try {
      m.Rehash(n);
      // Reached only if Rehash returns normally, which would otherwise let the test pass
      // unnoticed.
      ADD_FAILURE() << "no error";
    } catch (orv::ErrorX const& e) {
      EXPECT_STREQ(e.message, "Hash map: bucket count must be positive");
    }
    // The refusal has to come before anything is touched, so the old buckets and all five values
    // are still in place.
    EXPECT_EQ(m.GetBucketCount(), 3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m.Find(i)->value, i);
  }
}

TEST(HashMapTest, FailedGrowthKeepsEveryNode) {
  orv::memtest::MemoryHooksGuard guard;
  orv::HashMap<int, int> m;
  for (int i = 0; i < 7; ++i) m.FindOrAdd(i)->value = i;
  orv::memtest::FailNthAllocation(1);  // the bucket array of the rehash
  // Seven nodes already exceed 2 x 3, so this call rehashes before it makes the node. The failure
  // must leave the old bucket array in use and the count at 7.
  EXPECT_THROW(m.FindOrAdd(100), orv::MemErrorX);
  orv::memtest::ClearAllocationFailures();
  EXPECT_EQ(m.GetBucketCount(), 3);
  EXPECT_EQ(m.GetCount(), 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(m.Find(i)->value, i);
  // The same call works once allocations succeed again, and the growth that failed is made up for
  // now.
  m.FindOrAdd(100)->value = 100;
  EXPECT_EQ(m.GetBucketCount(), 7);
  EXPECT_EQ(m.Find(100)->value, 100);
}

// A key type with its own traits: a pair of ints as one 64-bit number, the second in the high
// half.
struct IntPair {
  int a, b;
  bool operator==(IntPair const& o) const { return a == o.a && b == o.b; }
};
// Bucket must return a value below n and the same one for keys that Equal accepts, otherwise a
// stored node could not be found again.
struct IntPairTraits {
  static unsigned Bucket(IntPair const& k, unsigned n) {
    // Both halves pass through uint32_t. A negative a would otherwise be sign-extended and
    // overwrite the high half with ones. The pair {1, -1} gives 0xFFFFFFFF00000001.
    uint64_t key = (uint64_t{static_cast<uint32_t>(k.b)} << 32) | static_cast<uint32_t>(k.a);
    return static_cast<unsigned>(key % n);
  }
  static bool Equal(IntPair const& x, IntPair const& y) { return x == y; }
};

TEST(HashMapTest, CustomTraitsAndNonTrivialValues) {
  using orv::test::Counted;
  Counted::Reset();
  {
    orv::HashMap<IntPair, Counted, IntPairTraits> m;
    for (int i = 0; i < 100; ++i) m.Add(IntPair{i, -i}, Counted(i));
    EXPECT_EQ(Counted::live, 100);
    EXPECT_EQ(m.Find(IntPair{42, -42})->value.value, 42);
    // Agrees with a stored key in its first half only, so both halves have to count in the
    // comparison.
    EXPECT_EQ(m.Find(IntPair{42, 42}), nullptr);
    m.Remove(IntPair{1, -1});
    EXPECT_EQ(Counted::live, 99);
    m.Flush();
    EXPECT_EQ(Counted::live, 0);
    EXPECT_EQ(m.GetBucketCount(), 3);
    m.FindOrAdd(IntPair{1, 2});  // default-constructed value
    EXPECT_EQ(Counted::live, 1);
    orv::HashMap<int64_t, orv::cstring> names;
    // The low 32 bits of this key are all zero; cut down to an int it would be the same as key 0.
    names.Add(int64_t{1} << 40, "far");
    EXPECT_EQ(names.Find(int64_t{1} << 40)->value, "far");
  }
  EXPECT_EQ(Counted::live, 0);
  EXPECT_EQ(Counted::errors, 0);
}

}  // namespace
