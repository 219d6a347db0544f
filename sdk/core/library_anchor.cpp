// libvexolar.so is the whole of vexolar_core; this file only gives the
// shared library a translation unit of its own.
