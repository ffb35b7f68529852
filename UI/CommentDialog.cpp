#include "CommentDialog.hpp"

CommentDialog::CommentDialog(QWidget *parent) : QWidget(parent, Qt::Window)
{
	hide();
}

void CommentDialog::onHideCommentDialog()
{
	hide();
}

void CommentDialog::onCloseDialogEvent() {}
