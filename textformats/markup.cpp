#include "markup.h"

#include <orv/core/errorx.h>
#include <orv/core/memory.h>

#include <new>

namespace orv::markup {

bool ParseCharRef(strptr body, uint32_t maxValue, uint32_t& value) noexcept {
  int i = 0;
  uint32_t base = 10;
  if (body.length > 0 && (body.chars[0] == 'x' || body.chars[0] == 'X')) {
    base = 16;
    i = 1;
  }
  if (i >= body.length) return false;
  uint64_t v = 0;
  for (; i < body.length; ++i) {
    char const c = body.chars[i];
    uint32_t d;
    if (c >= '0' && c <= '9') {
      d = static_cast<uint32_t>(c - '0');
    } else if (base == 16 && c >= 'a' && c <= 'f') {
      d = static_cast<uint32_t>(c - 'a' + 10);
    } else if (base == 16 && c >= 'A' && c <= 'F') {
      d = static_cast<uint32_t>(c - 'A' + 10);
    } else {
      return false;
    }
    v = v * base + d;
    if (v > maxValue) return false;
  }
  value = static_cast<uint32_t>(v);
  return true;
}

void AppendUtf8(cstring& out, uint32_t cp) {
  if (cp < 0x80) {
    out << static_cast<char>(cp);
  } else if (cp < 0x800) {
    out << static_cast<char>(0xC0 | (cp >> 6)) << static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out << static_cast<char>(0xE0 | (cp >> 12)) << static_cast<char>(0x80 | ((cp >> 6) & 0x3F))
        << static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out << static_cast<char>(0xF0 | (cp >> 18)) << static_cast<char>(0x80 | ((cp >> 12) & 0x3F))
        << static_cast<char>(0x80 | ((cp >> 6) & 0x3F)) << static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace orv::markup

namespace orv::markup {

// ---- NodeArena

namespace {

// Blocks stay below the heap's mapping threshold, so that the heap keeps and reuses them instead
// of mapping fresh pages for every parse.
constexpr size_t kBlockBytes = 64 * 1024 - 64;
constexpr size_t kHeader = 8;  // the word in front of every node

}  // namespace

struct NodeArena::Block {
  Block* next;
  size_t size;  // usable bytes after the header
};

NodeArena* NodeArena::Create() {
  void* p = malloc_chk(static_cast<int>(sizeof(NodeArena)));
  return new (p) NodeArena();
}

struct NodeArena::Owned {
  void (*destroy)(void*, int);
  int count;
};

void* NodeArena::AllocateOwned(size_t size, int count, void (*destroy)(void*, int)) {
  size_t const head = (sizeof(Owned) + 7) & ~size_t{7};
  m_owned.Reserve(1);
  auto* o = static_cast<Owned*>(Allocate(head + size * size_t(count)));
  o->destroy = destroy;
  o->count = count;
  m_owned.Add(o);
  return reinterpret_cast<char*>(o) + head;
}

void NodeArena::Release() noexcept {
  if (--m_refs > 0) return;
  // Destroying the records lets go of strings, some of them in this arena: the nodes' use keeps
  // it alive meanwhile.
  size_t const head = (sizeof(Owned) + 7) & ~size_t{7};
  Owned* const* const owned = m_owned.data;
  int const n = m_owned.count;
  for (int i = 0; i < n; ++i) {
    // The records lie far apart: fetching a few ahead hides most of the waiting.
    if (i + 8 < n) __builtin_prefetch(owned[i + 8]);
    Owned* const o = owned[i];
    o->destroy(reinterpret_cast<char*>(o) + head, o->count);
  }
  m_owned.Dealloc();
  DropUse();
}

void NodeArena::ReleaseString(string_owner* owner) noexcept {
  auto* arena =
      reinterpret_cast<NodeArena*>(reinterpret_cast<char*>(owner) - offsetof(NodeArena, m_owner));
  arena->DropUse();
}

void NodeArena::DropUse() noexcept {
  if (m_uses.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  Block* b = m_blocks;
  while (b != nullptr) {
    Block* next = b->next;
    free_chk(b);
    b = next;
  }
  this->~NodeArena();
  free_chk(this);
}

void* NodeArena::AllocateSlow(size_t n) {
  size_t const head = (sizeof(Block) + 7) & ~size_t{7};
  // A piece larger than a block (a long child list) gets a block of its own, leaving the
  // current block's rest in use.
  size_t const size = n > kBlockBytes - head ? n : kBlockBytes - head;
  if (size > size_t(0x7FFFFFFF) - head) throw MemErrorX("malloc failed", 0x7FFFFFFF);
  auto* b = static_cast<Block*>(malloc_chk(static_cast<int>(size + head)));
  b->next = m_blocks;
  b->size = size;
  m_blocks = b;
  char* const data = reinterpret_cast<char*>(b) + head;
  if (size == n) return data;
  m_bump = data + n;
  m_left = size - n;
  return data;
}

void* NewNode(size_t size) {
  if (size > size_t(0x7FFFFFFF) - kHeader) throw MemErrorX("malloc failed", 0x7FFFFFFF);
  auto* p = static_cast<char*>(malloc_chk(static_cast<int>(size + kHeader)));
  *reinterpret_cast<NodeArena**>(p) = nullptr;
  return p + kHeader;
}

void* NewNodeIn(NodeArena* arena, size_t size) {
  if (arena == nullptr) return NewNode(size);
  auto* p = static_cast<char*>(arena->Allocate(size + kHeader));
  *reinterpret_cast<NodeArena**>(p) = arena;
  arena->AddRef();
  return p + kHeader;
}

void DeleteNode(void* p) noexcept {
  if (p == nullptr) return;
  char* const head = static_cast<char*>(p) - kHeader;
  NodeArena* const arena = *reinterpret_cast<NodeArena**>(head);
  if (arena != nullptr)
    arena->Release();
  else
    free_chk(head);
}

// ---- TextSink

TextSink::TextSink(cstring& out)
    : m_out(out), m_buf(nullptr), m_len(out.GetLength()), m_cap(0), m_open(true) {
  // The string's own block, at its full capacity, written past its length.
  int const want = m_len + 256;
  m_buf = m_out.GetBuffer(want);
  m_cap = want;
}

void TextSink::Grow(int n) {
  int64_t need = int64_t{m_len} + n;
  int64_t cap = 2 * int64_t{m_cap};
  if (cap < need) cap = need;
  // The string's limit: a length past 2 GB is a memory failure, as cstring has it.
  if (need > 0x7FFFFFFE) throw MemErrorX("realloc failed", 0x7FFFFFFF);
  if (cap > 0x7FFFFFFE) cap = 0x7FFFFFFE;
  m_out.ReleaseBuffer(m_len);
  m_buf = m_out.GetBuffer(static_cast<int>(cap));
  m_cap = static_cast<int>(cap);
}

void TextSink::Int(int v) {
  char digits[12];
  int k = 0;
  unsigned u = v < 0 ? 0u - static_cast<unsigned>(v) : static_cast<unsigned>(v);
  do {
    digits[k++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u != 0);
  if (v < 0) digits[k++] = '-';
  if (k > m_cap - m_len) Grow(k);
  while (k > 0) m_buf[m_len++] = digits[--k];
}

void TextSink::Finish() noexcept {
  if (!m_open) return;
  m_open = false;
  m_out.ReleaseBuffer(m_len);
}

}  // namespace orv::markup
