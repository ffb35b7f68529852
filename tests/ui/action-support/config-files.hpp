#pragma once

/* What the profile and scene-collection tests share: the global keys of
 * the current profile and collection, files on disk, and answering the
 * file dialogs (Qt's own) the window opens. */

#include "ziz-app.hpp"

#include <QApplication>
#include <QFileDialog>
#include <QTimer>

#include <functional>
#include <string>
#include <unistd.h>

namespace configfiles {

inline std::string Global(const char *key)
{
	const char *v = config_get_string(AppGlobalConfig(), "Basic", key);
	return v ? v : "";
}

inline bool Exists(const std::string &path)
{
	return access(path.c_str(), F_OK) == 0;
}

/* Answers the next file dialog that shows with `answer` (folder or file)
 * once it is visible. */
inline void AnswerFileDialog(std::function<void(QFileDialog *)> answer)
{
	QTimer *timer = new QTimer(qApp);
	QObject::connect(timer, &QTimer::timeout, [timer, answer]() {
		for (QWidget *widget : QApplication::topLevelWidgets()) {
			QFileDialog *dialog = qobject_cast<QFileDialog *>(widget);
			if (!dialog || !dialog->isVisible())
				continue;
			timer->stop();
			timer->deleteLater();
			answer(dialog);
			QMetaObject::invokeMethod(dialog, "accept");
			return;
		}
	});
	timer->start(10);
}

inline void AnswerFolder(const std::string &folder)
{
	AnswerFileDialog([folder](QFileDialog *d) { d->setDirectory(QString::fromStdString(folder)); });
}

inline void AnswerFile(const std::string &file)
{
	AnswerFileDialog([file](QFileDialog *d) { d->selectFile(QString::fromStdString(file)); });
}

} // namespace configfiles
