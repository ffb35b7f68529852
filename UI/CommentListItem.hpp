#pragma once

/* The comment panel's small widgets: the row of one comment, the viewer page
 * above the docked comment list, and the row of one banned viewer. They keep
 * only their looks and raise one signal each; the comment panel creates,
 * fills and deletes them. GUI thread only.
 *
 * Everything a viewer wrote (comment, nickname) is shown as plain text: it
 * comes from the channel and must never be read as markup. */

#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui_CommentListItem.h"
#include "ui_WatchListWidget.h"

class QLabel;
class QPushButton;

/* Makes the panel's pictures available; idempotent. */
void InitCommentPanelResources();

class CommentListItem : public QWidget {
	Q_OBJECT

public:
	explicit CommentListItem(QWidget *parent);

	/* The outcome of a confirmed ban (true) or unban: the button's text and
	 * colour, and the row's own banned flag. */
	void setCommenBannedPic(bool banned);

	bool isBanned() const { return banned; }
	int userId() const { return userIdValue; }
	void setUserId(int id) { userIdValue = id; }

	/* The panel fills a new row through the form: the tag, the text, the
	 * name, the picture and the ban button's visibility. */
	Ui_Form ui;

public slots:
	/* The ban button: asks for the opposite of the row's flag, which stays
	 * as it is until the platform confirms. */
	void onBanned();
	/* The floating (true) or docked look. */
	void solt_changeCommentShow(bool floating);

signals:
	void sig_BannedStatus(int userId, QString nickname, QPixmap avatar, bool ban);

private:
	bool banned = false;
	int userIdValue = 0;
};

/* The viewer page: the viewer count above the stacked widget that holds the
 * comment list while the panel is docked. */
class WatchListWidget : public QWidget {
	Q_OBJECT

public:
	explicit WatchListWidget(QWidget *parent);

	Ui_WatchListWidget ui;
};

/* One banned viewer: picture, name and the unban button. */
class BannedListItem : public QWidget {
	Q_OBJECT

public:
	BannedListItem(QWidget *parent, int userId, QString nickname, QPixmap avatar);

	int userId() const { return userIdValue; }
	QLabel *nameLabel() const { return name; }
	QLabel *pictureLabel() const { return picture; }
	QPushButton *unbanButton() const { return bannedBtn; }

public slots:
	/* Asks for the unban; the panel knows the viewer by the id alone. */
	void onBanned();

signals:
	void sig_Banned(int userId, QString nickname, QPixmap avatar, bool ban);

private:
	int userIdValue;
	QLabel *picture;
	QLabel *name;
	QPushButton *bannedBtn;
};
