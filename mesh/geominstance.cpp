// Scene hierarchy nodes: the cached global matrix and the depth-first traversal, both without
// recursion so that deep hierarchies cannot exhaust the stack.
#include <orv/mesh/geominstance.h>

#include <orv/core/errorx.h>
#include <orv/core/hashmap.h>

#include <atomic>
#include <cstdint>

namespace orv {

ITraverseGeomInstance::~ITraverseGeomInstance() = default;

GeomInstance::GeomInstance() : clientData(nullptr), globalValid(false), parent(nullptr) {}

int GeomInstance::RegisterAgg() {
  static std::atomic<int> counter{0};
  return counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

ViewMat const& GeomInstance::GetGlobalMat() {
  if (globalValid) return global;
  // The nodes up the chain whose matrix is stale, each marked valid as it is met, so that the
  // walk ends at a valid node, at the root, or at a node of a cycle met again.
  TAry<GeomInstance*> chain;
  for (GeomInstance* n = this; n && !n->globalValid; n = n->parent) {
    n->globalValid = true;
    chain.Add(n);
  }
  for (int i = chain.count - 1; i >= 0; --i) {
    GeomInstance* const n = chain.data[i];
    n->global = n->parent ? n->local * n->parent->global : n->local;
  }
  return global;
}

void GeomInstance::Traverse(ITraverseGeomInstance* visitor) {
  if (!visitor) return;
  struct Frame {
    GeomInstance* node;
    int next;  // the next child to visit
  };
  TAry<Frame> stack;
  HashMap<uintptr_t, char> onPath;
  auto enter = [&](GeomInstance* n) {
    bool isNew = false;
    onPath.FindOrAdd(reinterpret_cast<uintptr_t>(n), &isNew);
    if (!isNew) throw ErrorX("GeomInstance::Traverse: the hierarchy has a cycle");
    stack.Add(Frame{n, 0});
    visitor->Enter(n);
  };
  enter(this);
  while (stack.count > 0) {
    Frame& top = stack.data[stack.count - 1];
    GeomInstance* const n = top.node;
    if (top.next < n->children.count) {
      GeomInstance* const child = n->children.data[top.next++];
      if (child) enter(child);  // top may move when the stack grows: not used after this
      continue;
    }
    stack.SetSize(stack.count - 1);
    onPath.Remove(reinterpret_cast<uintptr_t>(n));
    visitor->Leave(n);
  }
}

}  // namespace orv
