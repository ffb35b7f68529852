#pragma once

/* A 50 x 50 picture button: it paints the picture at its background path
 * over its whole face, under a style sheet of the caller's. Nothing creates
 * one yet. GUI thread. */

#include <QAbstractButton>
#include <QString>

class PageButton : public QAbstractButton {
	Q_OBJECT

public:
	explicit PageButton(QWidget *parent = nullptr);

	/* A resource or file path; empty paints nothing. */
	void setBackgroundPath(const QString &path);
	QString backgroundPath() const { return background; }
	/* Kept and applied as the button's style sheet. */
	void setCustomStyleSheet(const QString &sheet);
	QString customStyleSheet() const { return sheet; }

protected:
	void paintEvent(QPaintEvent *event) override;

private:
	QString background;
	QString sheet;
};
