// The undo records of the mesh object's property edits.
#include <orv/mesh/undo.h>

#include <orv/core/errorx.h>
#include <orv/mesh/dutrans.h>
#include <orv/mesh/history.h>

namespace orv {

DuTransAction::~DuTransAction() = default;
void DuTransAction::Reserved(void*) {}
void DuTransAction::Toggle() {}

ObjActionRecorder::~ObjActionRecorder() = default;

namespace detail {
void ThrowRemapRange() { throw ErrorX("RemapAction: index out of range"); }
}  // namespace detail

// Deletes only the history held at this moment; Redo trades the ownership flag together with the
// pointer.
HistorySwapAction::~HistorySwapAction() {
  if (ownsHistory && history) delete history;
}

// Swaps history and ownership flag between the record and the mesh, so a second call on the same
// mesh restores the first state.
void HistorySwapAction::Redo(DuTrans* mesh) {
  if (!mesh) return;
  VirtHistory* const h = mesh->history.p;
  bool const owns = mesh->history.owns;
  mesh->history.p = history;
  mesh->history.owns = ownsHistory;
  history = h;
  ownsHistory = owns;
}

}  // namespace orv
