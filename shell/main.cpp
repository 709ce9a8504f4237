#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("Quirewell");
  QLabel window("Quirewell");
  window.resize(794, 480);
  window.show();
  return app.exec();
}
