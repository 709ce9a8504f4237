#pragma once
// Text to number the way the settings page converts its page count.

#include <QString>

#include <stdexcept>

// A text that is not a number; what() says which text, e.g. "'' is not a valid integer value".
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// A decimal 32-bit signed integer with an optional sign; anything else throws EConvertError.
int StrToInt(const QString &AText);
