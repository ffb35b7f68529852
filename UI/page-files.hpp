#pragma once

/* Hand-out page pictures as files: their local names and how a downloaded
 * picture reaches the page folder. Any thread (no shared state). */

#include <QByteArray>
#include <QImage>
#include <QString>

/* The largest page picture a download may bring. */
constexpr qint64 MaxPagePictureBytes = 20 * 1024 * 1024;
/* The largest side of a page picture that is decoded. */
constexpr int MaxPagePictureSide = 8192;

/* A page's file name in the page folder: the hex SHA-256 of its whole
 * address, then the address's extension when that is 1 to 5 letters or
 * digits, else ".img". Two hand-outs whose pages share a last segment get
 * files of their own; the same address always gets the same file. */
QString LocalPageName(const QString &url);

/* The picture, or a null image for bytes that are no picture or one too
 * large to decode. */
QImage DecodePagePicture(const QByteArray &bytes);

/* Writes `bytes` to `path` through `path` + ".part", flushed and renamed
 * over `path`, so a failed or cut write leaves neither file. False with
 * `error` set when the file could not be opened or written. */
bool WritePageFile(const QString &path, const QByteArray &bytes, QString *error);
