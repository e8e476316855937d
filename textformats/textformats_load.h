// Load-time set-up of the textformats subsystem, called once from the library's start-up place.
#ifndef ORV_TEXTFORMATS_LOAD_H
#define ORV_TEXTFORMATS_LOAD_H

namespace orv::detail {
void LoadTextformats();
}  // namespace orv::detail

#endif
