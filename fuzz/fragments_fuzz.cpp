// Fuzz target "fragments": ReadDataType and the 32-bit string form of <orv/core/fragments.h>.
//
// Input: a flags byte (bit 0: limit known (an exact in-place copy) or open-ended; bit 1: read
// records (ReadDataType) or 32-bit strings; bits 2-4: start bit), then the stream's bytes.
//
// An independent reader of the stored form (records {L, name, N, data} up to L = 0, names cut at
// their first zero byte, fragments before the first registered name skipped) predicts the
// outcome. Properties: ReadDataType succeeds exactly when the prediction does, hands the object
// exactly the predicted fragments and ends where the list ends; on failure no object is left
// alive. The fragments, kept by the object and written back with WriteDataType, give exactly the
// predicted record bytes (the input's own bytes when no name held a zero byte), and read again
// give the same fragments.
#include <orv/core/fragments.h>

#include "fuzz_support.h"

#include <climits>
#include <string>

namespace {

using orv::fuzz::ByteReader;
using orv::fuzz::OracleGet;

struct Received {
  std::string name;
  std::vector<uint8_t> data;
  bool operator==(Received const& o) const { return name == o.name && data == o.data; }
};

// Keeps every fragment it receives (a copy of the record, taken before or after reading its
// bytes: both must store all of them again) and gives the copies back. A fragment whose data
// begins with 0xEE makes AddFragment throw.
class Recorder : public orv::WithFragments {
 public:
  Recorder() { ++live; }
  ~Recorder() override { --live; }
  void AddFragment(orv::Fragment& f) override {
    FUZZ_CHECK(f.data.mode == orv::ReadMode && f.data.bits.pos == 0);
    bool copyFirst = received.size() % 2 == 0;
    if (copyFirst) kept.push_back(f);
    Received r;
    r.name.assign(f.name.GetChars(), static_cast<size_t>(f.name.GetLength()));
    int n = f.data.bits.size / 8;
    r.data.resize(static_cast<size_t>(n));
    if (n > 0) f.data.Get(r.data.data(), 0, 8 * n);
    if (!copyFirst) kept.push_back(f);
    received.push_back(r);
    if (n > 0 && r.data[0] == 0xEE) throw orv::ErrorX("AddFragment refused");
  }
  void GetFragments(orv::TAry<orv::Fragment>& out) override {
    for (orv::Fragment const& f : kept) out.Add(f);
  }
  std::vector<Received> received;
  std::vector<orv::Fragment> kept;
  static int live;
};
int Recorder::live = 0;

orv::WithFragments* MakeRecorder() { return new Recorder; }
orv::WithFragments* MakeNothing() { return nullptr; }

char const* const kKnownNames[] = {"a", "b", "point", "mesh"};

bool KnownQ(std::string const& name) {
  for (char const* k : kKnownNames)
    if (name == k) return true;
  return false;
}

// The independent reader: bits [pos, nbits) of b.
struct Prediction {
  bool ok = false;
  int64_t end = 0;              // bit position after the list
  int64_t firstDelivered = -1;  // bit position of the first delivered record
  bool truncatedName = false;   // a delivered name held a zero byte
  std::vector<Received> delivered;
};

bool ReadBytes(uint8_t const* b, int64_t nbits, int64_t& pos, uint32_t n,
               std::vector<uint8_t>& out) {
  if (int64_t{n} * 8 > nbits - pos) return false;
  out.resize(n);
  for (uint32_t i = 0; i < n; ++i)
    out[i] = static_cast<uint8_t>(OracleGet(b, pos + 8 * int64_t{i}, 8));
  pos += 8 * int64_t{n};
  return true;
}

Prediction Predict(uint8_t const* b, int64_t nbits, int64_t pos) {
  Prediction p;
  bool created = false;
  for (;;) {
    int64_t recStart = pos;
    if (nbits - pos < 32) return p;
    uint32_t L = OracleGet(b, pos, 32);
    pos += 32;
    if (L == 0) break;
    std::vector<uint8_t> raw;
    if (!ReadBytes(b, nbits, pos, L, raw)) return p;
    std::string name(raw.begin(), raw.end());
    bool cut = name.find('\0') != std::string::npos;
    name = name.substr(0, name.find('\0'));
    if (nbits - pos < 32) return p;
    uint32_t N = OracleGet(b, pos, 32);
    pos += 32;
    std::vector<uint8_t> data;
    if (!ReadBytes(b, nbits, pos, N, data)) return p;
    if (!created) {
      if (!KnownQ(name)) continue;
      created = true;
      p.firstDelivered = recStart;
    }
    p.truncatedName |= cut;
    p.delivered.push_back({name, data});
    if (!data.empty() && data[0] == 0xEE) return p;  // AddFragment throws
  }
  p.ok = true;
  p.end = pos;
  return p;
}

void PutBytes(std::vector<uint8_t>& out, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void CheckDataType(std::vector<uint8_t> const& bytes, bool knownLimit, int startBit) {
  orv::fuzz::InputStream in(bytes, knownLimit);
  orv::BitStream& s = in.stream();
  if (in.bits() < startBit) return;
  s.Skip(startBit);
  Prediction p = Predict(in.data(), in.bits(), startBit);

  orv::WithFragments* obj = nullptr;
  bool threw = false;
  try {
    obj = orv::ReadDataType(s);
  } catch (orv::MemErrorX const&) {
    throw;
  } catch (orv::ErrorX const&) {
    threw = true;
  }
  FUZZ_CHECK(threw == !p.ok);
  if (threw) {
    FUZZ_CHECK(Recorder::live == 0);
    return;
  }
  FUZZ_CHECK(s.GetStreamPos() == p.end);
  FUZZ_CHECK((obj != nullptr) == (p.firstDelivered >= 0));
  if (obj == nullptr) return;
  std::unique_ptr<Recorder> rec(static_cast<Recorder*>(obj));
  FUZZ_CHECK(rec->received == p.delivered);

  // Written back: the records of the delivered fragments up to the first empty name, then L = 0.
  std::vector<uint8_t> want;
  for (Received const& r : p.delivered) {
    if (r.name.empty()) break;
    PutBytes(want, static_cast<uint32_t>(r.name.size()), 4);
    want.insert(want.end(), r.name.begin(), r.name.end());
    PutBytes(want, static_cast<uint32_t>(r.data.size()), 4);
    want.insert(want.end(), r.data.begin(), r.data.end());
  }
  PutBytes(want, 0, 4);
  orv::BitStream out(0);
  orv::WriteDataType(rec.get(), out);
  FUZZ_CHECK(out.bits.pos == static_cast<int>(want.size()) * 8);
  FUZZ_CHECK(orv::fuzz::WrittenBytes(out) == want);
  if (!p.truncatedName) {
    int64_t n = p.end - p.firstDelivered;
    FUZZ_CHECK(n == out.bits.pos);
    FUZZ_CHECK(orv::fuzz::FirstBitDifference(in.data(), p.firstDelivered, out.bits.data, 0, n) < 0);
  }

  // And read again.
  out.Reset(orv::ReadMode);
  std::unique_ptr<orv::WithFragments> again(orv::ReadDataType(out));
  FUZZ_CHECK(again != nullptr);
  std::vector<Received> prefix;
  for (Received const& r : p.delivered) {
    if (r.name.empty()) break;
    prefix.push_back(r);
  }
  FUZZ_CHECK(static_cast<Recorder*>(again.get())->received == prefix);
  FUZZ_CHECK(out.bits.pos == out.bits.size);
}

void CheckStrings(std::vector<uint8_t> const& bytes, bool knownLimit, int startBit) {
  orv::fuzz::InputStream in(bytes, knownLimit);
  orv::BitStream& s = in.stream();
  if (in.bits() < startBit) return;
  s.Skip(startBit);
  int64_t pos = startBit;
  for (int i = 0; i < 64; ++i) {
    // The prediction: L, then L bytes; the string is the bytes before the first zero byte.
    bool fits = in.bits() - pos >= 32;
    uint32_t L = fits ? OracleGet(in.data(), pos, 32) : 0;
    std::vector<uint8_t> raw;
    int64_t next = pos + 32;
    fits = fits && ReadBytes(in.data(), in.bits(), next, L, raw);
    orv::cstring got;
    bool threw = false;
    try {
      got = orv::ReadString(s);
    } catch (orv::MemErrorX const&) {
      throw;
    } catch (orv::ErrorX const&) {
      threw = true;
    }
    FUZZ_CHECK(threw == !fits);
    if (threw) return;
    std::string want(raw.begin(), raw.end());
    bool cut = want.find('\0') != std::string::npos;
    want = want.substr(0, want.find('\0'));
    FUZZ_CHECK(std::string(got.GetChars(), static_cast<size_t>(got.GetLength())) == want);
    FUZZ_CHECK(s.GetStreamPos() == next);
    if (!cut) {
      orv::BitStream out(0);
      orv::WriteString(orv::strptr(got), out);
      FUZZ_CHECK(out.bits.pos == next - pos);
      FUZZ_CHECK(orv::fuzz::FirstBitDifference(in.data(), pos, out.bits.data, 0, next - pos) < 0);
    }
    pos = next;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orv::WithFragmentsFactory* f = orv::GetWithFragmentsFactory();
  for (char const* name : kKnownNames) f->Register(&MakeRecorder, name);
  f->Register(&MakeNothing, "none");  // registered, but creates nothing: skipped like unknowns
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(uint8_t const* data, size_t size) {
  ByteReader in(data, size);
  uint8_t flags = in.Byte();
  std::vector<uint8_t> bytes = in.Rest();
  if (bytes.size() > 16384) return 0;
  bool knownLimit = flags & 1;
  int startBit = (flags >> 2) & 7;
  if (flags & 2)
    CheckStrings(bytes, knownLimit, startBit);
  else
    CheckDataType(bytes, knownLimit, startBit);
  return 0;
}
