// libframix.so is the whole of framix_core; this file only gives the shared
// library a translation unit of its own.
