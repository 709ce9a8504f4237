/*
 * Registers substitute faces for the Song family, which the fonts made here request by name.
 */
#include "platform/Fonts.h"

#include <QStringList>

void InstallFontSubstitutions() {
  // A local static's initialiser runs once, on the first call.
  static const bool Installed = [] {
    const QStringList Faces{QStringLiteral("AR PL UMing CN"), QStringLiteral("WenQuanYi Zen Hei")};
    QFont::insertSubstitutions(SongFontFamily, Faces);
    QFont::insertSubstitutions(QStringLiteral("SimSun"), Faces);
    return true;
  }();
  (void)Installed;
}

QFont SongFont(int APixelSize) {
  QFont Font(SongFontFamily);
  Font.setPixelSize(APixelSize);
  return Font;
}
