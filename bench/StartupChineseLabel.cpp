// The reference for the start-up time: what no program with the main window can avoid. An empty
// Qt window of the main window's size that shows one label of Chinese text in the program's Song
// face ("宋体", mapped as the program maps it), shown and painted, in a program that does
// nothing else: fontconfig and FreeType finding and loading a CJK face is the price of the
// window's text.
#include "bench/ChineseLabelWindow.h"

#include <QApplication>

int main(int argc, char *argv[]) {
  QApplication App(argc, argv);
  TChineseLabelWindow Window;
  return App.exec();
}
