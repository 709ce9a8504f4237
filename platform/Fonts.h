#pragma once
// The program's texts ask for "宋体" (SimSun), a Song face that Linux systems lack. Both of its
// names are mapped to "AR PL UMing CN" (a Ming face with small-size bitmaps, Debian's
// fonts-arphic-uming) with "WenQuanYi Zen Hei" (fonts-wqy-zenhei) behind it, so that Chinese
// text never falls back to boxes.

#include <QFont>
#include <QString>

// The family name every window of the program uses: the main window, its lists' painting and
// the download dialogs take their fonts from here.
inline const QString SongFontFamily = QStringLiteral("宋体");

// Installs the substitutions once per process; later calls do nothing.
void InstallFontSubstitutions();

// "宋体" at APixelSize pixels.
QFont SongFont(int APixelSize);
