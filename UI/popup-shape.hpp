#pragma once

/* Translucent windows on X11. With a compositor the window background is
 * translucent and the picture's transparent parts show the desktop; without
 * one such a background paints black, so the window paints opaque in the
 * same colours and is clipped to its shape instead. GUI thread only. */

#include <QColor>
#include <QPixmap>
#include <QRegion>
#include <QSize>

class QWidget;

bool CompositorRunning();

/* `picture` is what the window paints over its whole area; its alpha gives
 * the shape. */
void ShapeTranslucentWindow(QWidget *window, const QPixmap &picture);

/* A window with rounded corners of `radius`; call again when it is resized. */
void ShapeRoundedWindow(QWidget *window, int radius);

/* Paints the window as a rounded rectangle of `fill`, no outline; opaque in
 * the same colour where no compositor shows translucency. Call from its
 * paint event. */
void PaintRoundedWindow(QWidget *window, QColor fill, int radius);

/* The region of a rounded rectangle of `size`. */
QRegion RoundedRegion(const QSize &size, int radius);
