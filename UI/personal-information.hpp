#pragma once

/* The lecturer's card that opens from his avatar in the course list window:
 * circular avatar, name, user code and the log-out button. A frameless
 * pop-up, child of the window, closed by a click outside it. Its texts are
 * filled by the window once. GUI thread only. */

#include "miv-popup-widget.hpp"

#include <QPixmap>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;

class PersonalInformation : public MivPopupWidget {
	Q_OBJECT

public:
	explicit PersonalInformation(QWidget *parent = nullptr);

	QLabel *name = nullptr;
	QLabel *id = nullptr;
	QLabel *avatar = nullptr;

signals:
	void closeClassListMain();

public slots:
	void slot_switchUser();
	void slot_quitUser();

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QVBoxLayout *verticalLayout_2 = nullptr;
	QHBoxLayout *horizontalLayout = nullptr;
	QVBoxLayout *verticalLayout = nullptr;
	QHBoxLayout *horizontalLayout_2 = nullptr;
	QPushButton *switch_2 = nullptr;
	QPushButton *quit = nullptr;
	QPixmap background;
};
