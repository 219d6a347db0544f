#pragma once
// The processing commands' settings: DWORD values in subkeys of one key,
// Software\<company>\<application>\pddll, opened once at start-up. While
// the key is not open (or could not be made) every read gives the caller's
// default and every write does nothing.
#include <string>

// Opens (creating when missing) the key for the given company and
// application words. Always 1; a key that cannot be made stays closed.
int OpenPddllKey(const std::string& company, const std::string& application);
// Forgets the key (tests; the program keeps it until it ends).
void ClosePddllKey();
bool IsPddllKeyOpen();
// The company and application words the key was opened with ("" before);
// the kernel files live in a folder of the same names.
const std::string& PddllCompany();
const std::string& PddllApplication();

// 1 and the stored value when the subkey holds a DWORD of that name, else 0
// and `fallback` (when out is given).
int ReadPddllSetting(const char* subkey, const char* name, int* out, int fallback);
// 1 when written.
int WritePddllSetting(const char* subkey, const char* name, int value);

// Reads a value and pulls it into lo..hi.
int ReadPddllClamped(const char* subkey, const char* name, int fallback, int lo, int hi);
