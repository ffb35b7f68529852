#include "paint-controller.hpp"

void PaintObject::Paint(const PaintArg &) {}

PaintController::PaintController(QObject *parent) : QObject(parent)
{
	qRegisterMetaType<PaintArg>("PaintArg");
	object = new PaintObject;
	object->moveToThread(&worker);
	connect(&worker, &QThread::finished, object, &QObject::deleteLater);
	connect(this, &PaintController::doPaint, this, &PaintController::HandlePaint, Qt::DirectConnection);
	worker.start();
}

PaintController::~PaintController()
{
	worker.quit();
	worker.wait();
}

void PaintController::resetPointList()
{
	penPoints.clear();
	penCount = 0;
}

void PaintController::HandlePaint(const PaintArg &) {}
