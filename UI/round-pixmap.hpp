#pragma once

#include <QPixmap>
#include <QSize>

/* Makes `picture` the circular version of itself at `size`: the picture
 * shows where `mask` is transparent, nothing where it is opaque. */
void getRoundQPixmap(QPixmap &picture, QPixmap &mask, QSize size);
