#pragma once

/* The common base of the course list's pop-ups (status filter, date picker,
 * personal card). It adds no behaviour: it gives them one class to derive
 * from and to name in style sheets and type checks. GUI thread only. */

#include <QWidget>

class MivPopupWidget : public QWidget {
	Q_OBJECT

public:
	explicit MivPopupWidget(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

protected:
	bool event(QEvent *e) override;
};
