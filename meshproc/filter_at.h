// The incremental 3-D filter with the grid cell taken from a second point: the merge map files
// border vertices by their position in the mesh's box scaled to the unit cube, while distances
// stay those of the coordinates themselves.
#ifndef ORV_MESHPROC_FILTER_AT_H
#define ORV_MESHPROC_FILTER_AT_H

#include <orv/meshproc/weld.h>

namespace orv::meshproc_detail {

// VecFilter::Add(p) with the cells of cellPoint (meant to lie in the unit cube) instead of p's.
int FilterAddAt(VecFilter& f, FVector const& p, FVector const& cellPoint);

}  // namespace orv::meshproc_detail

#endif  // ORV_MESHPROC_FILTER_AT_H
