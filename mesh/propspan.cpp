/*
 * Finds how long an array indexed by face or vertex must be, taking the larger of the listed
 * records' need and the history's maximum.
 */
#include <orv/mesh/propspan.h>

#include <orv/mesh/history.h>

#include <climits>

namespace orv {

namespace {

template <class R>
int Span(R const* list, bool hasHistory, int most, bool* dense) {
  int span = 0, used = 0;
  for (R const* r = list; r; r = r->next) {
    if (r->index < 0) continue;
    ++used;
    if (r->index >= span) span = r->index == INT_MAX ? INT_MAX : r->index + 1;
  }
  // Indices 0, 1 and 3 give span 4 but three used, so not dense; negative indices count in
  // neither.
  if (dense) *dense = !hasHistory && used == span;
  return hasHistory && most > span ? most : span;
}

}  // namespace

int FacePropSpan(DuTriang const& mesh, bool* dense) {
  VirtHistory const* h = mesh.GetHistory();
  return Span(mesh.faceList, h != nullptr, h ? h->GetMaxFaces() : 0, dense);
}

int VertPropSpan(DuTriang const& mesh, bool* dense) {
  VirtHistory const* h = mesh.GetHistory();
  return Span(mesh.vertList, h != nullptr, h ? h->GetMaxVerts() : 0, dense);
}

}  // namespace orv
