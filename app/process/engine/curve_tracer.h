#pragma once
// The curve tracer: turns up to 64 points into a chain of integer points
// that follows the curve through them (one point, a straight line for two
// points, an interpolating uniform cubic B-spline for three or more). The
// chain goes into one process-wide trace buffer; the tone-curve editor reads
// it to draw its curve and to build its tables. UI thread only.
#include <cstdint>

// One point of a curve: x the input level, y the output value (the editor
// passes its control points top-down, as drawn: (x, 255 - value)).
struct CurvePoint {
  int32_t x;
  int32_t y;
};

// Most points one trace takes.
constexpr int kTraceMaxPoints = 64;
// Capacity of the trace buffer in points.
constexpr int kTraceBufferPoints = 16384;

// The process-wide result of the last trace. Every trace sets `count` to 0
// first and to the number of chain points when it succeeds.
struct TraceBuffer {
  int32_t count;
  CurvePoint points[kTraceBufferPoints];
};
TraceBuffer& CurveTraceBuffer();

// Traces `count` points into the trace buffer. 1 when the chain is there;
// 0 when nothing could be traced (no points, more than kTraceMaxPoints, the
// buffer full, a span that cannot be solved), the count then being 0.
int TraceCurve(const CurvePoint* points, int count);
