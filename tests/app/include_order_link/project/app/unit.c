/* Defines one zero-initialised int with external linkage and nothing else. */
int cx_include_order_unit;
