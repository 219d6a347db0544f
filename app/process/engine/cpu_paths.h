#pragma once
// Which vector instruction sets the engine's faster row loops may use. Each
// such loop gives the same bytes as its plain form; tests switch the vector
// forms off to compare the two on the same machine.
namespace cx::process {

// The processor has the instruction set and the vector forms are allowed.
bool UseAvx2();
bool UseAvx512();
// UseAvx512 and the processor has the byte permutes (VBMI) as well.
bool UseAvx512Vbmi();

// Turns every vector form off (true) or back on (false).
void ForcePlainPaths(bool plain);

// Keeps the 512-bit forms off (true), so the 256-bit ones run on a
// processor that has both, or allows them again (false).
void CapAtAvx2(bool cap);

}  // namespace cx::process
