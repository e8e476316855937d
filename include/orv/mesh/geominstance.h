// GeomInstance, a node of a scene hierarchy that places geometry by a chain of local matrices,
// with its own aggregate ids; and ITraverseGeomInstance, the visitor of a hierarchy.
//
//   orv::GeomInstance root, child;
//   child.parent = &root;
//   root.children.Add(&child);
//   child.local.ModelTranslate(1, 0, 0);
//   orv::ViewMat const& m = child.GetGlobalMat();   // computed once, then cached
//   child.globalValid = false;                       // the host's part after a change
//   root.Traverse(&visitor);                         // Enter/Leave, depth first
//
// The library neither owns nor deletes the nodes of a hierarchy, and it never reads the
// aggregate table: both are the host's. A node belongs to one thread at a time.
#ifndef ORV_MESH_GEOMINSTANCE_H
#define ORV_MESH_GEOMINSTANCE_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/viewmat.h>

namespace orv {

class GeomInstance;

// The host's visitor of a hierarchy; operations in this order.
class ORV_API ITraverseGeomInstance {
 public:
  // Called before the node's children are visited.
  virtual void Enter(GeomInstance* node) = 0;
  // Called after them.
  virtual void Leave(GeomInstance* node) = 0;
  virtual ~ITraverseGeomInstance();

 protected:
  ITraverseGeomInstance() = default;
  ITraverseGeomInstance(ITraverseGeomInstance const&) = default;
  ITraverseGeomInstance& operator=(ITraverseGeomInstance const&) = default;
};

class ORV_API GeomInstance {
 public:
  // ---- Fields, in this order.
  void* clientData;              // the host's: neither set (null at construction) nor read
  TAry<void*> aggs;              // the host's aggregates by id from RegisterAgg; empty
  ViewMat global;                // the cached product of the chain of local matrices
  bool globalValid;              // global matches the chain; false at construction
  GeomInstance* parent;          // null at construction
  TAry<GeomInstance*> children;  // empty at construction
  ViewMat local;                 // the node's own matrix; the identity at construction

  GeomInstance();

  // A new aggregate id of this family: a process-wide counter of its own, from 0, incremented
  // (atomically) and returned, so the first id is 1.
  static int RegisterAgg();

  // The global matrix: the cached one while globalValid is set. Otherwise globalValid is set
  // first, then global = local * (the parent's GetGlobalMat()) with a parent, else local (the
  // ViewMat product: applied to a point the parent's matrix acts first, then local, as view
  // matrices compose). Nothing here clears globalValid: the host does when it changes a local
  // matrix or the hierarchy. A chain of any depth is followed without recursion; in a parent
  // cycle the node met again gives its cached matrix.
  ViewMat const& GetGlobalMat();

  // Depth first: visitor->Enter(this), then Traverse of each non-null child in order, then
  // visitor->Leave(this). Nothing for a null visitor. Hierarchies of any depth are walked
  // without recursion. Throws ErrorX "GeomInstance::Traverse: the hierarchy has a cycle" when a
  // node is met again below itself.
  void Traverse(ITraverseGeomInstance* visitor);
};

}  // namespace orv

#endif  // ORV_MESH_GEOMINSTANCE_H
