// Load-time set-up of the fragment factory: its link on the core cleanup chain.
#ifndef ORV_CORE_FRAGMENTS_LOAD_H
#define ORV_CORE_FRAGMENTS_LOAD_H

namespace orv::detail {
// Pushes the link that deletes the fragment factory (called once, from LoadCore).
void PushFragmentFactoryCleanupLink();
}  // namespace orv::detail

#endif
