// Tagged fragments: the stored form, the 32-bit string form and the process-wide factory.
#include <orv/core/fragments.h>

#include <orv/core/errorx.h>
#include <orv/core/hooks.h>
#include <orv/core/inputcheck.h>
#include <orv/core/strmap.h>

#include "byterun.h"
#include "fragments_load.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace orv {

namespace {

// The largest byte count whose bits an int stream position can address.
constexpr int64_t kMaxFragmentBytes = INT_MAX / 8 - 1;

class FragmentsFactory : public WithFragmentsFactory {
 public:
  WithFragments* Create(strptr const& name) override {
    FragmentCreator* c = m_creators.Find(name);
    return c && *c ? (*c)() : nullptr;
  }
  bool Exists(strptr const& name) override { return m_creators.Find(name) != nullptr; }
  bool Register(FragmentCreator creator, strptr const& name) override {
    return m_creators.MaybeAdd(name, creator);
  }

 private:
  StrMap<FragmentCreator> m_creators{true};
};

// Created on first use, deleted by the core cleanup chain.
WithFragmentsFactory* g_factory = nullptr;

void DeleteFragmentFactory() {
  WithFragmentsFactory* f = g_factory;
  g_factory = nullptr;
  delete f;
}

FuncChainLink g_factoryLink{&DeleteFragmentFactory, nullptr};

// When the host never runs the cleanup chain, the exit list deletes the factory.
struct FactoryReaper {
  ~FactoryReaper() { DeleteFragmentFactory(); }
} g_factoryReaper;

// Checks a byte count read from the stream: it must fit what the stream can still hold (when
// known) and what an int bit position can address.
int CheckByteCount(BitStream& s, unsigned n, char const* message) {
  CheckInputCountCap(n, kMaxFragmentBytes, message);
  return CheckInputCount(n, 8, s.ReadableBits(), message);
}

// The 32-bit string form; rawLength receives L.
cstring ReadString32(BitStream& s, int& rawLength) {
  unsigned L;
  s.Get32(L);
  int n = CheckByteCount(s, L, "ReadString: invalid string length");
  rawLength = n;
  cstring out = detail::GetByteRun(s, n);
  if (n > 0) {
    void const* nul = std::memchr(out.GetChars(), 0, static_cast<size_t>(n));
    if (nul != nullptr)
      return cstring(out.GetChars(),
                     static_cast<int>(static_cast<char const*>(nul) - out.GetChars()));
  }
  return out;
}

// The whole bytes a fragment's data stream holds: those before the cursor, or, for a fragment
// read from a stream (ReadMode), all its loaded bytes, so that a fragment kept and handed back
// keeps its data.
int FragmentBytes(MemBitStream const& d) {
  int bits = d.mode == ReadMode ? std::max(d.bits.size, d.bits.pos) : d.bits.pos;
  bits = std::min(bits, d.bits.capacity);
  return bits > 0 ? bits / 8 : 0;
}

}  // namespace

namespace detail {
void PushFragmentFactoryCleanupLink() {
  PushCoreCleanupLink(g_factoryLink, CoreCleanupLink::FragmentFactory);
}
}  // namespace detail

Fragment::Fragment() : name(), data(0) {}

char const* WithFragments::GetFragmentsKind() const { return nullptr; }

WithFragments::~WithFragments() = default;

WithFragmentsFactory::~WithFragmentsFactory() = default;

WithFragmentsFactory* GetWithFragmentsFactory() {
  if (g_factory == nullptr) g_factory = new FragmentsFactory;
  return g_factory;
}

void WriteString(strptr str, BitStream& s) {
  s.Put32(static_cast<unsigned>(str.length));
  detail::PutByteRun(s, str.chars, str.length);
}

cstring ReadString(BitStream& s) {
  int raw = 0;
  return ReadString32(s, raw);
}

void WriteDataType(WithFragments* obj, BitStream& s) {
  if (obj == nullptr) {
    s.Put32(0);
    return;
  }
  TAry<Fragment> fragments;
  obj->GetFragments(fragments);
  for (Fragment const& f : fragments) {
    if (f.name.IsEmpty()) break;
    WriteString(strptr(f.name), s);
    int n = FragmentBytes(f.data);
    s.Put32(static_cast<unsigned>(n));
    detail::PutByteRun(s, f.data.bits.data, n);
  }
  s.Put32(0);
}

WithFragments* ReadDataType(BitStream& s) {
  WithFragmentsFactory* factory = GetWithFragmentsFactory();
  Fragment record;
  record.data.SetBufferSize(MemBitStream::kDefaultBytes);
  WithFragments* obj = nullptr;
  try {
    for (;;) {
      int nameLength = 0;
      record.name = ReadString32(s, nameLength);
      // Only L = 0 ends the list: a name that begins with a zero byte is still a record.
      if (nameLength == 0) break;
      unsigned N;
      s.Get32(N);
      int n = CheckByteCount(s, N, "ReadDataType: invalid fragment length");
      // Filled in steps as the bytes arrive, so that a corrupt N in an open-ended stream fails
      // at the stream's end rather than with a huge allocation.
      MemBitStream& d = record.data;
      d.Reset(ReadWriteMode);
      d.bits.Ary(0);
      for (int done = 0; done < n;) {
        int c = std::min(n - done, kInputChunkBytes);
        d.bits.Ary((done + c) * 8);
        s.Get(d.bits.data, done * 8, c * 8);
        done += c;
      }
      d.Reset(ReadMode);
      if (obj == nullptr) {
        obj = factory->Create(record.name);
        if (obj == nullptr) continue;
      }
      obj->AddFragment(record);
    }
  } catch (...) {
    delete obj;
    throw;
  }
  return obj;
}

}  // namespace orv
