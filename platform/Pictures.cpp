/*
 * Builds rectangles from edges and rasterises SVG through a QImage into a QPixmap.
 */
#include "platform/Pictures.h"

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

QRect EdgeRect(int ALeft, int ATop, int ARight, int ABottom) {
  return QRect(ALeft, ATop, ARight - ALeft, ABottom - ATop);
}

QPixmap RenderSvg(const QString &AResource, const QSize &ASize) {
  QImage Image(ASize, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, which would show wherever the SVG paints nothing.
  Image.fill(Qt::transparent);
  QSvgRenderer Renderer(AResource);
  if (Renderer.isValid()) {
    QPainter Painter(&Image);
    Renderer.render(&Painter, QRectF(QPointF(0, 0), QSizeF(ASize)));
  }
  return QPixmap::fromImage(Image);
}
