#pragma once
/* The test's side of the end-to-end run: the widget probe's questions
 * (where a widget is, what it shows) and the user's X input (xdotool).
 * Single-threaded; one Probe per client process. */
#include <QJsonObject>
#include <QString>

#include <ziz-fixtures/util.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

struct Widget {
	QString cls, name, text;
	QString data; /* a combo box's current item data */
	bool visible = false, exposed = false, focused = false, enabled = false;
	int x = 0, y = 0, w = 0, h = 0;
	int standard = 0; /* the StandardButton of a message box's or button box's button, else 0 */
	std::vector<Widget> below;

	int cx() const { return x + w / 2; }
	int cy() const { return y + h / 2; }
	/* The first descendant with this object name. */
	const Widget *child(const QString &objectName) const;
	/* True when a descendant shows exactly `shown`. */
	bool shows(const QString &shown, bool visibleOnly = true) const;
};

class Probe {
public:
	Probe() = default;
	~Probe();
	Probe(const Probe &) = delete;
	Probe &operator=(const Probe &) = delete;

	bool connect(const std::string &socketPath, ziz::fixtures::Millis timeout);
	/* Every widget matching the query's keys (class, name, text;
	 * "descendants":true adds what lies below each). Empty when the client is
	 * gone. */
	std::vector<Widget> find(const QJsonObject &query);
	/* The first visible match, waiting up to `timeout` for one that
	 * `accept` takes. */
	std::optional<Widget> waitVisible(const QJsonObject &query, ziz::fixtures::Millis timeout,
					  const std::function<bool(const Widget &)> &accept = nullptr);

private:
	int fd_ = -1;
	std::string buffer_;
};

/* X input on the test's display. Each call waits for xdotool to end, and
 * xdotool closes its display connection with a sync, so the events are with
 * the server when a call returns. */
bool moveTo(int x, int y);
bool clickAt(int x, int y);
bool typeText(const std::string &text);
bool pressKey(const std::string &key);
/* One xdotool run of chained commands ("mousemove", "mousedown", "sleep",
 * ...): the events follow each other without a process start between. */
bool xdotoolChain(const std::vector<std::string> &commands);

} // namespace e2e
