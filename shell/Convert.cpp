#include "shell/Convert.h"

int StrToInt(const QString &AText) {
  bool Ok = false;
  const int Value = AText.toInt(&Ok, 10);
  if (!Ok) throw EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(AText).toStdString());
  return Value;
}
