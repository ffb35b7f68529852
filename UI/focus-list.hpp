#pragma once

#include <QListWidget>

/* A list that tells its owner when it gains keyboard focus. */
class FocusList : public QListWidget {
	Q_OBJECT

public:
	explicit FocusList(QWidget *parent = nullptr);

protected:
	void focusInEvent(QFocusEvent *event) override;

signals:
	void GotFocus();
};
