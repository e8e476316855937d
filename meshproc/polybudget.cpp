// Sharing a polygon budget among several objects in proportion to their weights.
#include <orv/meshproc/remover.h>

#include <cmath>
#include <cstdlib>

namespace orv {

void PolyBudget(TAry<ObjectBudget>& objects, float, int total, int minChange, int maxChange) {
  auto usable = [](float w) { return std::isfinite(w) && w > 0 ? static_cast<double>(w) : 0.0; };
  double W = 0;
  int last = -1;  // the last record that takes a share: it gets what rests
  for (int i = 0; i < objects.count; ++i)
    if (!objects.data[i].fixed) {
      W += usable(objects.data[i].weight);
      last = i;
    }
  int64_t rest = total;
  for (int i = 0; i <= last; ++i) {
    ObjectBudget& o = objects.data[i];
    if (o.fixed) continue;
    double const w = usable(o.weight);
    int64_t target = 0;
    if (i == last) {
      target = rest;
    } else if (W > 0) {
      target = static_cast<int64_t>(std::trunc(static_cast<double>(rest) * w / W));
    }
    if (target < 0) target = 0;  // a budget overdrawn by maxChange leaves nothing, not less
    if (target > o.maxCount) target = o.maxCount;
    int64_t const count = o.count;
    if (std::llabs(target - count) < minChange) target = count;
    if (std::llabs(target - count) > maxChange)
      target = target < count ? count - maxChange : count + maxChange;
    if (target < 0) target = 0;
    W -= w;
    rest -= target;
    o.count = static_cast<int>(target);
  }
}

}  // namespace orv
