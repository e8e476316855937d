// Mesh collections: DuTransColl drives a set of mesh objects, each with its own multi-resolution
// history, as one object: it answers the resolution questions of the history interface for the
// whole set and shares one target among its members in proportion to their ranges. Beside it,
// CountDuTransProp counts property families of meshes.
//
//   orv::DuTransColl scene;                 // the host fills the member list
//   scene.members.Add(&body);
//   scene.members.Add(&wheels);
//   int min, num, max;
//   scene.GetFaceRange(min, num, max);      // sums over the members with a history
//   scene.SetNumFaces((min + max) / 2);     // each member gets its share of the target
//   scene.NormToCube();                     // the whole set into [0, 1]^3
//
// Null members are skipped everywhere. The collection holds nothing beyond its list: resolution
// lives in the members' histories. It takes no lock; its members belong to the caller's thread.
#ifndef ORV_MESH_DUTRANSCOLL_H
#define ORV_MESH_DUTRANSCOLL_H

#include <orv/config.h>
#include <orv/core/tary.h>
#include <orv/geometry/bbox.h>
#include <orv/mesh/dutrans.h>

namespace orv {

class ORV_API DuTransColl {
 public:
  // ---- Virtual operations, in the order of the history interface.

  // Sums over the members with a history of their history's face range; all three 0 first, and
  // members without a history add nothing.
  virtual void GetFaceRange(int& min, int& num, int& max) const;
  // Shares the target n faces (clamped to the collection's range) among the members: member i,
  // with the range (min_i, num_i, max_i) of DuTriang::GetFaceRange (its count three times
  // without a history), is asked for min_i + trunc((max_i - min_i) * remaining / total), where
  // total is what the members from i on can still move and remaining what is left to share;
  // what a member takes beyond or short of its share is carried to the ones after it. Returns
  // the sum of the counts the members report. A member whose position moved is told
  // (OnResolutionChanged). An empty collection gives 0 and changes nothing. For example members
  // of ranges [100, 200] and [50, 150] asked for 226 get 138 and 88.
  virtual int SetNumFaces(int n);
  // Sums of the members' DuTriang::GetMinFaces, face counts, GetMaxFaces (a member without a
  // history counts with its face count in all three).
  virtual int GetMinFaces() const;
  virtual int GetNumFaces() const;
  virtual int GetMaxFaces() const;
  // The same for vertices.
  virtual void GetVertRange(int& min, int& num, int& max) const;
  virtual int SetNumVerts(int n);
  virtual int GetMinVerts() const;
  virtual int GetNumVerts() const;
  virtual int GetMaxVerts() const;
  // The same for history positions: a member without a history has the range (0, 0, 0).
  virtual void GetPosRange(int& min, int& pos, int& max) const;
  virtual int SetPos(int n);
  virtual int GetMinPos() const;
  virtual int GetPos() const;
  virtual int GetMaxPos() const;
  // Flush: with ownsMembers the members are deleted.
  virtual ~DuTransColl();

  // ---- Fields.
  PtrTAry<DuTrans> members;  // the meshes of the collection; the host fills it
  bool ownsMembers;          // Flush (and the destructor) delete the members

  // An empty list, not owning.
  DuTransColl();
  DuTransColl(DuTransColl const&) = delete;
  DuTransColl& operator=(DuTransColl const&) = delete;

  // The target shared among the members with a history only, their ranges taken as
  // (GetMinFaces, GetMaxFaces); after each is asked, its face count is what it took. Members
  // without a history are neither changed nor counted. oldCount (when not null) receives the
  // collection's current face count of GetFaceRange before the change. Returns the sum of the
  // face counts the members took. (A derived class that overrides SetNumFaces(int) hides this
  // overload: bring it back with a using-declaration.)
  int SetNumFaces(int n, int* oldCount);

  // With ownsMembers every non-null member is deleted; then the list is emptied (owned storage
  // kept, a borrowed buffer forgotten).
  void Flush();
  // Widens box (not reset first) by every member's bounding box brought up to date
  // (ObjCoords::UpdateBBox without forcing); empty member boxes add nothing.
  void UpdateBBox(TVBBox<float>& box);
  // The union of the member boxes, from the empty box.
  TVBBox<float> GetBBox();
  // Normalize(members, null, null): the whole set into the unit cube.
  void NormToCube();
  // Calls Invariant on every member; nothing is checked.
  void Invariant(bool verbose) const;
};

// The number of property families of mask the mesh has: with PropMaskMaterials the parts whose
// material has a field set, with PropMaskTextures the parts with a texture in the texture slot,
// 1 with PropMaskNormIdx when normal index triples exist, 1 with PropMaskTcIdx when texture
// coordinate index triples exist, 1 with PropMaskHistory when it has a history. 0 for a null
// mesh.
ORV_API int CountDuTransProp(DuTrans const* mesh, PropMask mask);
// The sum over the meshes.
ORV_API int CountDuTransProp(aryptr<DuTrans*> meshes, PropMask mask);

}  // namespace orv

#endif  // ORV_MESH_DUTRANSCOLL_H
