// libjorvane.so is the whole of jorvane_core; this file only gives the
// shared library a translation unit of its own.
