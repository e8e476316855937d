// Out-of-line part of the growable arrays: the one error they raise themselves.
#include <orv/core/tary.h>

#include <orv/core/errorx.h>

namespace orv::detail {

void ThrowArrayTooLarge() {
  // The block cannot even be asked for: report it as the failed reallocation it stands for.
  throw MemErrorX("realloc failed", INT_MAX);
}

}  // namespace orv::detail
