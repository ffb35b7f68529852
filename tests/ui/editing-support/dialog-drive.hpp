#pragma once

/* Driving the source dialogs (filters, interaction) in their tests. */

#include "qt-display.hpp"

#include <ziz.hpp>

#include <QDialog>
#include <QPointer>
#include <QTest>

/* Escape hides the dialog without a close; the source's removal then
 * closes and deletes it, and frames go on being drawn without touching the
 * released source. The caller's reference goes first. */
inline bool EscapeThenRemoveSource(QDialog *dialog, VIVODAdidavu *display, ZIZSource &source)
{
	QPointer<QDialog> guard = dialog;
	if (!QTest::qWaitFor([display]() { return display->GetDisplay() != nullptr; }, 10000))
		return false;
	QTest::keyClick(dialog, Qt::Key_Escape);
	if (!QTest::qWaitFor([guard]() { return !guard || !guard->isVisible(); }, 5000) || !guard)
		return false;
	ziz_source_remove(source);
	source = ZIZSource();
	if (!QTest::qWaitFor([guard]() { return guard.isNull(); }, 5000))
		return false;
	const uint32_t frames = ziz_get_total_frames();
	return QTest::qWaitFor([frames]() { return ziz_get_total_frames() - frames > 4; }, 10000);
}
