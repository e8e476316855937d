// Re-deriving the corner tags of face links from the vertices.
#include <orv/mesh/records.h>

#include <cstdint>

namespace orv {

void DuFace::FixEneighs(bool all) {
  for (int k = 0; k < 3; ++k) {
    DuFace* const G = neigh[k].Face();
    if (!G) continue;
    // One pass over all faces treats each linked pair once, from its lower record.
    if (!all && reinterpret_cast<uintptr_t>(G) <= reinterpret_cast<uintptr_t>(this)) continue;
    DuVert const* const w = vert[next3(k)];
    int const i = G->vert[2] == w ? 2 : G->vert[1] == w ? 1 : 0;
    int const j = next3(i);
    neigh[k] = DuEFace(G, j);
    G->neigh[j] = DuEFace(this, k);
  }
}

}  // namespace orv
