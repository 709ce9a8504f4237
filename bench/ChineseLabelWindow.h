#pragma once
// The window that the start-up reference shows, and that the chime bench shows before its
// notice: the main window's size and one label of Chinese text in the program's Song face.

#include "platform/Fonts.h"

#include <QLabel>
#include <QString>
#include <QWidget>

struct TChineseLabelWindow {
  QWidget Window;
  QLabel Label{QStringLiteral("百度文库文档搜索与下载"), &Window};

  TChineseLabelWindow() {
    InstallFontSubstitutions();
    Window.resize(794, 480);
    Label.setFont(SongFont(12));
    Label.move(10, 10);
    Window.show();
  }
};
