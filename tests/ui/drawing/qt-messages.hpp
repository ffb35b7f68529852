#pragma once

/* Qt's debug output of the process (where the drawing code reports what it
 * drops or misses), kept for the tests to read, from any thread. Install
 * once, before the first message of interest. */

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <mutex>

namespace drawing_test {

class QtMessages {
public:
	static QtMessages &Get()
	{
		static QtMessages messages;
		return messages;
	}
	void Install() { previous = qInstallMessageHandler(Handler); }
	int Count(const QString &text)
	{
		std::lock_guard<std::mutex> lock(mutex);
		return lines.count(text);
	}
	void Clear()
	{
		std::lock_guard<std::mutex> lock(mutex);
		lines.clear();
	}

private:
	std::mutex mutex;
	QStringList lines;
	QtMessageHandler previous = nullptr;

	static void Handler(QtMsgType type, const QMessageLogContext &context, const QString &text)
	{
		{
			std::lock_guard<std::mutex> lock(Get().mutex);
			Get().lines << text;
		}
		if (Get().previous)
			Get().previous(type, context, text);
	}
};

} // namespace drawing_test
