#pragma once

/* Drives modal boxes from a timer: waits until a visible widget of type T
 * exists, then acts on it once. A box that never shows, or that the action
 * fails to end, is closed after a deadline so a failing test never hangs. */

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

/* How many drives ran into their deadline; test classes check it in cleanup(). */
inline int &WhenShownTimeouts()
{
	static int count = 0;
	return count;
}

template<typename T> void WhenShown(std::function<void(T *)> action, int deadlineMs = 10000)
{
	struct State {
		QElapsedTimer elapsed;
		bool acted = false;
		QPointer<T> target;
	};
	auto state = std::make_shared<State>();
	state->elapsed.start();

	QTimer *timer = new QTimer(qApp);
	QObject::connect(timer, &QTimer::timeout, [=]() {
		if (!state->acted) {
			for (QWidget *w : QApplication::allWidgets()) {
				T *box = qobject_cast<T *>(w);
				if (box && box->isVisible()) {
					state->acted = true;
					state->target = box;
					action(box);
					break;
				}
			}
		}
		const bool ended = state->acted && (!state->target || !state->target->isVisible());
		if (ended || state->elapsed.elapsed() > deadlineMs) {
			if (!ended) {
				WhenShownTimeouts()++;
				qWarning("modal box not ended by the test's action; closing it");
				for (QWidget *w : QApplication::allWidgets())
					if (qobject_cast<T *>(w))
						w->close();
			}
			timer->stop();
			timer->deleteLater();
		}
	});
	timer->start(10);
}
