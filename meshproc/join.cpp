// Deep copies of mesh objects at full resolution, and joining several meshes into one.
#include <orv/meshproc/cluster.h>

#include <orv/core/errorx.h>
#include <orv/mesh/history.h>

#include <memory>

namespace orv {

DupTrans::DupTrans(aryptr<DuTrans*> sources, PtrTAry<DuTrans>& out)
    : DupTrans(sources, out, PropMask()) {}

DupTrans::DupTrans(aryptr<DuTrans*> sources, PtrTAry<DuTrans>& out, PropMask drop)
    : result(nullptr) {
  for (int i = 0; i < sources.count; ++i) {
    if (!sources[i]) continue;
    result = DoCopy(sources[i], drop);
    out.Add(result);  // on MemErrorX the destructor deletes the copy
    result = nullptr;
  }
}

DupTrans::~DupTrans() {
  if (!result) return;
  try {
    if (LogEnabledQ()) {
      cstring& entry = lock_log();
      entry << "DupTransEx: warning: result was not requested"
            << "\r\n";
      unlock_log(entry);
    }
  } catch (...) {
  }
  delete result;
}

namespace {

// A copy of source made at its finest position; source and copy then stand where source stood,
// except that a copy without its history (drop holds PropMaskHistory) is the full mesh.
DuTrans* CopyAtFullResolution(DuTrans* source, PropMask drop) {
  VirtHistory* const h = source->GetHistory();
  int const pos = h ? h->GetPos() : 0;
  int const max = h ? h->GetMaxPos() : 0;
  source->SetPos(max);
  std::unique_ptr<DuTrans> copy;
  try {
    copy.reset(new DuTrans(*source));
  } catch (...) {
    source->SetPos(pos);
    throw;
  }
  source->SetPos(pos);
  if (drop.Has(PropMaskHistory)) {
    // Dropped at the finest position, so that the copy is the full mesh.
    copy->DeleteHistory(nullptr);
    copy->Compact();
  } else {
    copy->SetPos(pos);
  }
  return copy.release();
}

}  // namespace

DuTrans* DupTrans::DoCopy(DuTrans* source, PropMask drop) {
  return CopyAtFullResolution(source, drop);
}

DuTrans* DuTransJoin(aryptr<DuTrans*> meshes) {
  if (meshes.count == 0 || !meshes[0]) return nullptr;
  std::unique_ptr<DuTrans> joined(CopyAtFullResolution(meshes[0], PropMask(PropMaskHistory)));
  DuClusterizer c;
  for (int i = 1; i < meshes.count; ++i) c.AddObject(meshes[i], joined.get());
  joined->ShrinkTxtCoords();
  joined->ShrinkParts();
  return joined.release();
}

}  // namespace orv
