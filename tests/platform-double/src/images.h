// PNG pictures the double serves: page images, QR codes and named pictures.
// Pure functions; safe on any thread (QImage without a GUI application).
#pragma once

#include <QByteArray>
#include <QRgb>

// The fixed page colours: page k (from 1) is pageColour(k), so a test tells
// pages apart by one pixel.
QRgb pageColour(int k);
QByteArray pageImagePng(int k);                 // 1280 x 720, one colour
QByteArray qrImagePng(const QByteArray &data);  // 101 x 101, a pattern from the data
QByteArray namedImagePng(const QByteArray &name); // 64 x 64, a colour from the name
