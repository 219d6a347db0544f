#pragma once
// The numeric edit's rules without a window: one floating-point value in a
// range, kept as text; numbers are read and written independent of the
// locale. The wx control (app/process/ui/num_edit.h) holds one and asks it
// before a typed character is let in.
#include <cfloat>
#include <string>

enum NumTextCode : int {
  kNumOk = 0,          // one number within the range
  kNumOutOfRange = 1,  // one number outside it
  kNumInvalid = 2,     // no number, something after it, empty
  kNumLoneSign = 3,    // exactly "+" or "-": an unfinished number
};

class NumEditModel {
 public:
  int Verify(const std::string& text) const;
  // The text's number when it verifies, else the minimum.
  float ValueOf(const std::string& text) const;
  // The text for `value` (raising the decimals as GetFormat does); false
  // and no text when the value lies outside the range.
  bool TextFor(float value, std::string* text);
  // Raises the decimals to the digits after the point of value's "%G" form.
  void NoteDecimals(float value);
  // What the text becomes after one typed character replaced the selection
  // [from, to) of `text`: the new text when it verifies (0 or 3), or the old
  // value formatted again when it does not; spaces are ignored (the text
  // stays). `accepted` tells which.
  std::string Type(const std::string& text, size_t from, size_t to, char ch, bool* accepted);
  // Steps the value by steps x delta inside the range; the new text.
  std::string ChangeAmount(const std::string& text, int steps);

  void SetRange(float lo, float hi) {
    minimum = lo;
    maximum = hi;
  }
  unsigned decimals = 0;
  float delta = 1.0f;
  float minimum = -FLT_MAX;
  float maximum = FLT_MAX;
};

// Reads one number from `text`: optional spaces, an optional sign, digits
// with an optional point and exponent, optional trailing spaces. False for
// anything else (and for infinities and NaN).
bool ParseNumber(const std::string& text, float* out);
