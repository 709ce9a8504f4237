// pagelift-render-icon SVG SIZE PNG: draws the SVG picture into a transparent square of SIZE
// pixels and saves it as PNG. The build makes the icon's fixed-size pictures with it, so the
// SVG stays the only drawing of the icon.
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include <cstdio>

int main(int argc, char *argv[]) {
  // No window system is needed, also when the build runs where a display is set.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication App(argc, argv);
  const QStringList Arguments = App.arguments();
  bool SizeOk = false;
  const int Size = Arguments.size() == 4 ? Arguments.at(2).toInt(&SizeOk) : 0;
  if (!SizeOk || Size <= 0) {
    std::fprintf(stderr, "usage: pagelift-render-icon SVG SIZE PNG\n");
    return 2;
  }
  QSvgRenderer Renderer(Arguments.at(1));
  if (!Renderer.isValid()) {
    std::fprintf(stderr, "pagelift-render-icon: cannot read %s\n", qPrintable(Arguments.at(1)));
    return 1;
  }
  QImage Picture(Size, Size, QImage::Format_ARGB32_Premultiplied);
  Picture.fill(Qt::transparent);
  {
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Renderer.render(&Painter);
  }
  if (!Picture.save(Arguments.at(3), "PNG")) {
    std::fprintf(stderr, "pagelift-render-icon: cannot write %s\n", qPrintable(Arguments.at(3)));
    return 1;
  }
  return 0;
}
