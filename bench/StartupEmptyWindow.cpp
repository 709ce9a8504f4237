// The reference for the start-up time: an empty Qt window of the main window's size, shown
// and painted, in a program that does nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[]) {
  QApplication App(argc, argv);
  QWidget Window;
  Window.resize(794, 480);
  Window.show();
  return App.exec();
}
