// Helpers shared by the XML and HTML readers and writers: character references and UTF-8, the
// node arena of a parse, a cache of repeated strings, and a fast appender for the writers.
#ifndef ORV_TEXTFORMATS_MARKUP_H
#define ORV_TEXTFORMATS_MARKUP_H

#include <orv/core/cstring.h>
#include <orv/core/strptr.h>
#include <orv/core/tary.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv::markup {

// The value of a character reference body (the text between "&#" and ";"): "x" or "X" and
// hexadecimal digits, or decimal digits, every character used. False for anything else and
// for a value above maxValue (checked as the digits are read, so long digit runs cannot
// overflow).
bool ParseCharRef(strptr body, uint32_t maxValue, uint32_t& value) noexcept;

// Appends the code point: one byte below 0x80, else its UTF-8 form (cp at most 0x10FFFF).
void AppendUtf8(cstring& out, uint32_t cp);

// ---- Node memory

// The memory of the nodes one parse makes, and of their texts: large blocks from malloc_chk,
// handed out in pieces and never given back one by one. Every node in it holds a reference, and
// so does the parse while it runs; when the last of those goes, the records the arena owns are
// destroyed. The texts are string blocks the arena keeps (string_owner): each holds one use of
// the arena while any string shares it, and the nodes together hold one more; the blocks are
// freed with the last use. So a parsed tree costs a few large allocations instead of one per
// node and text, and a node or a text that outlives its tree keeps the blocks alive. Node
// references are counted without atomics (the nodes of one parse belong to one thread at a
// time); uses atomically, since strings copied out of a tree may go to other threads.
class NodeArena {
 public:
  // A new arena with one reference (the caller's). Throws MemErrorX.
  static NodeArena* Create();
  void AddRef() noexcept { ++m_refs; }
  void Release() noexcept;
  // Makes out share a new string block in the arena holding a copy of s (the shared empty
  // string for an empty s). Throws MemErrorX.
  void MakeString(cstring& out, strptr s) {
    if (s.length == 0) {
      out.Flush();
      return;
    }
    void* mem = Allocate(cstring::OwnedBytes(s.length));
    // Strings are made only while the parse runs, when nothing of the arena has reached another
    // thread yet: no locked increment is needed.
    m_uses.store(m_uses.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    out.SetOwned(mem, s, &m_owner);
  }
  // Room for count records of size bytes that the arena destroys (destroy(data, count)) when
  // it is freed: records that nodes borrow and that must outlive whatever a host does to the
  // borrowing array (a list that grows copies them; one that is emptied forgets them).
  // Throws MemErrorX.
  void* AllocateOwned(size_t size, int count, void (*destroy)(void*, int));
  // n bytes, 8-aligned, alive until the arena is freed. Throws MemErrorX.
  void* Allocate(size_t n) {
    n = (n + 7) & ~size_t{7};
    if (n > m_left) return AllocateSlow(n);
    void* p = m_bump;
    m_bump += n;
    m_left -= n;
    return p;
  }

 private:
  NodeArena() = default;
  void* AllocateSlow(size_t n);
  // Drops one use; the last frees the arena.
  void DropUse() noexcept;
  static void ReleaseString(string_owner* owner) noexcept;
  struct Block;
  struct Owned;
  string_owner m_owner{&ReleaseString};
  Block* m_blocks = nullptr;
  // In the order made: destroyed front to back, which walks the blocks the way they were filled.
  TAry<Owned*> m_owned;
  char* m_bump = nullptr;
  size_t m_left = 0;
  int m_refs = 1;
  std::atomic<int> m_uses{1};  // the string blocks in use, plus one for the nodes
};

// Node storage with one header word in front of each node: null for a node in a heap block of
// its own, else its arena (on which the node holds a reference).
void* NewNode(size_t size);
void* NewNodeIn(NodeArena* arena, size_t size);  // arena null: as NewNode
void DeleteNode(void* p) noexcept;

// Destroys count records of type T at data (a destroy function for NodeArena::AllocateOwned).
template <class T>
void DestroyRecords(void* data, int count) {
  T* p = static_cast<T*>(data);
  for (int i = 0; i < count; ++i) p[i].~T();
}

// The attributes of a tag are gathered in a scratch list and moved, when the tag is read, into
// one exact block of the arena, which the node's list borrows (capacity 0) and the arena
// destroys. When an error ends the tag, the destructor still gives the node the attributes read
// completely (as far as memory allows: the error being thrown wins).
template <class Attr>
class AttributeScope {
 public:
  AttributeScope(NodeArena* arena, TAry<Attr>& gathered, TAry<Attr>& list)
      : m_arena(arena), m_gathered(gathered), m_list(list) {}
  ~AttributeScope() {
    try {
      Give();
    } catch (...) {
    }
    m_gathered.Flush();
  }
  AttributeScope(AttributeScope const&) = delete;
  AttributeScope& operator=(AttributeScope const&) = delete;

  void Give() {
    int const n = m_gathered.count;
    if (n == 0) return;
    void* block = m_arena->AllocateOwned(sizeof(Attr), n, &DestroyRecords<Attr>);
    // The records move as raw bytes, as TAry moves its elements.
    std::memcpy(block, static_cast<void*>(m_gathered.data), sizeof(Attr) * size_t(n));
    m_list.data = static_cast<Attr*>(block);
    m_list.count = n;
    m_list.capacity = 0;
    m_gathered.count = 0;
  }

 private:
  NodeArena* m_arena;
  TAry<Attr>& m_gathered;
  TAry<Attr>& m_list;
};

// ---- Repeated strings

// Texts repeat through a document (element and attribute names, attribute values such as
// "true", recurring texts): nodes share one string block per recent text instead of each
// holding a copy. The blocks are counted without atomics; a tree belongs to one thread. Texts
// longer than kMaxLength are not kept.
class StringCache {
 public:
  static constexpr int kMaxLength = 64;
  // The arena the strings are made in (none: heap blocks of their own).
  void Use(NodeArena* arena) noexcept { m_arena = arena; }
  // A string equal to s: the cached block when the slot holds s, else a new one, which then
  // takes the slot.
  cstring const& Get(strptr s) {
    if (s.length > kMaxLength) {
      Make(m_spare, s);
      return m_spare;
    }
    uint64_t const key = Key(s);
    unsigned const i = unsigned(key >> 55) & (kSlots - 1);
    Slot& slot = m_slots[i];
    // The key holds the length and the first bytes: a different text is seen without touching
    // the cached block, and one of up to 8 bytes is seen whole.
    if (slot.key != key || slot.length != s.length ||
        (s.length > 8 && std::memcmp(slot.text.GetChars(), s.chars, size_t(s.length)) != 0)) {
      Make(slot.text, s);
      slot.key = key;
      slot.length = s.length;
    }
    return slot.text;
  }

 private:
  void Make(cstring& out, strptr s) {
    if (m_arena != nullptr)
      m_arena->MakeString(out, s);
    else
      out = s;
  }
  static constexpr int kSlots = 512;
  struct Slot {
    cstring text;
    uint64_t key = ~uint64_t{0};
    int length = -1;
  };
  // A mix of the first and last 8 bytes and the length, read without going past the text.
  static uint64_t Key(strptr s) {
    char const* p = s.chars;
    int const n = s.length;
    uint64_t a = 0, b = 0;
    if (n >= 8) {
      std::memcpy(&a, p, 8);
      std::memcpy(&b, p + n - 8, 8);
    } else if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      a = lo | (uint64_t{hi} << 32);
    } else if (n > 0) {
      a = uint64_t(static_cast<unsigned char>(p[0])) |
          uint64_t(static_cast<unsigned char>(p[n / 2])) << 8 |
          uint64_t(static_cast<unsigned char>(p[n - 1])) << 16;
    }
    // For up to 8 bytes, a (with the length) is the text: equal keys mean equal texts.
    uint64_t const h = (a ^ (uint64_t(n) << 59)) * 0x9E3779B97F4A7C15ull;
    return n <= 8 ? h : h ^ (b * 0xC2B2AE3D27D4EB4Full);
  }
  Slot m_slots[kSlots];
  cstring m_spare;
  NodeArena* m_arena = nullptr;
};

// ---- Writing

// Appends to a cstring through its own buffer: no share-count or capacity check per character.
// The string holds what was appended once Finish runs (also when the sink is destroyed by an
// exception); in between it must not be touched.
class TextSink {
 public:
  explicit TextSink(cstring& out);
  ~TextSink() { Finish(); }
  TextSink(TextSink const&) = delete;
  TextSink& operator=(TextSink const&) = delete;

  void Put(char c) {
    if (m_len == m_cap) Grow(1);
    m_buf[m_len++] = c;
  }
  void Put(char const* p, int n) {
    if (n <= 0) return;
    if (n > m_cap - m_len) Grow(n);
    char* d = m_buf + m_len;
    m_len += n;
    // Names and short values: a plain loop beats a call to memcpy.
    if (n <= 16) {
      for (int i = 0; i < n; ++i) d[i] = p[i];
      return;
    }
    std::memcpy(d, p, size_t(n));
  }
  void Put(strptr s) { Put(s.chars, s.length); }
  template <int N>
  void Lit(char const (&s)[N]) {
    Put(s, N - 1);
  }
  // n blanks.
  void Blanks(int n) {
    if (n <= 0) return;
    if (n > m_cap - m_len) Grow(n);
    for (int i = 0; i < n; ++i) m_buf[m_len + i] = ' ';
    m_len += n;
  }
  // The decimal digits of v (at least one).
  void Int(int v);
  void Finish() noexcept;

 private:
  void Grow(int n);
  cstring& m_out;
  char* m_buf;
  int m_len;
  int m_cap;
  bool m_open;
};

}  // namespace orv::markup

#endif  // ORV_TEXTFORMATS_MARKUP_H
