#pragma once

/* The comment panel's separate window. This form only answers the main
 * window's calls at close; the comment list, posting and moderation come
 * with the full panel. GUI thread. */

#include <QWidget>

class CommentDialog : public QWidget {
	Q_OBJECT

public:
	explicit CommentDialog(QWidget *parent = nullptr);

	/* Returns the comment list into the main window's panel. */
	void onHideCommentDialog();
	/* Leaves the comment server and empties the lists. */
	void onCloseDialogEvent();
};
