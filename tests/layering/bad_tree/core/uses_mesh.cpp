// A core file that reaches up into the mesh subsystem: the layering check must reject it.
#include <orv/mesh/dutrans.h>
