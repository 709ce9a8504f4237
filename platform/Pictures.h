#pragma once
// Small drawing helpers shared by the painted lists.

#include <QPixmap>
#include <QRect>
#include <QSize>
#include <QString>

// A rectangle given by its edges, as the lists' geometry is written: left and top inside,
// right and bottom outside.
QRect EdgeRect(int ALeft, int ATop, int ARight, int ABottom);

// The SVG resource drawn at exactly ASize on a transparent ground (an empty picture when the
// resource cannot be read).
QPixmap RenderSvg(const QString &AResource, const QSize &ASize);
