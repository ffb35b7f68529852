#pragma once

/* An event filter that hands each event to one function; true from the
 * function consumes the event. Runs on the thread of the watched object. */

#include <QObject>

#include <functional>

class ZIZEventFilter : public QObject {
	Q_OBJECT

public:
	typedef std::function<bool(QObject *, QEvent *)> EventFilterFunc;

	explicit ZIZEventFilter(EventFilterFunc filter_) : filter(std::move(filter_)) {}

protected:
	bool eventFilter(QObject *obj, QEvent *event) override { return filter(obj, event); }

private:
	EventFilterFunc filter;
};
