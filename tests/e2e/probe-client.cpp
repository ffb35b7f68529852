/*
 * Sends widget queries as JSON lines over a unix socket, turns the replies into Widget values, and
 * produces user input by running xdotool. A query works only after connect has succeeded; until
 * then find returns an empty list. waitVisible repeats find until a widget qualifies, and its
 * coordinates can then be passed to the input functions.
 */
#include "probe-client.hpp"

#include <ziz-fixtures/util.hpp>

#include <QJsonArray>
#include <QJsonDocument>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

using namespace ziz::fixtures;

namespace e2e {

static Widget parseWidget(const QJsonObject &o)
{
	Widget w;
	w.cls = o["class"].toString();
	w.name = o["name"].toString();
	w.text = o["text"].toString();
	w.data = o["data"].toString();
	w.visible = o["visible"].toBool();
	w.exposed = o["exposed"].toBool();
	w.focused = o["focused"].toBool();
	w.enabled = o["enabled"].toBool();
	w.x = o["x"].toInt();
	w.y = o["y"].toInt();
	w.w = o["w"].toInt();
	w.h = o["h"].toInt();
	w.standard = o["standard"].toInt();
	// The probe lists descendants of all depths in one flat array and gives them no "descendants"
	// of their own, so the recursion ends one level down.
	for (const QJsonValue &v : o["descendants"].toArray())
		w.below.push_back(parseWidget(v.toObject()));
	return w;
}

// The pointer refers into `below`, so it is valid only while this Widget lives and the vector is
// unchanged.
const Widget *Widget::child(const QString &objectName) const
{
	for (const Widget &c : below)
		if (c.name == objectName)
			return &c;
	return nullptr;
}

bool Widget::shows(const QString &shown, bool visibleOnly) const
{
	for (const Widget &c : below)
		if (c.text == shown && (c.visible || !visibleOnly))
			return true;
	return false;
}

Probe::~Probe()
{
	if (fd_ >= 0)
		close(fd_);
}

bool Probe::connect(const std::string &socketPath, Millis timeout)
{
	if (!waitForUnixSocket(socketPath, timeout))
		return false;
	fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
	sockaddr_un addr{};
	addr.sun_family = AF_UNIX;
	// The zeroed addr and the one byte held back keep the path terminated.
	strncpy(addr.sun_path, socketPath.c_str(), sizeof(addr.sun_path) - 1);
	if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
		if (fd_ >= 0)
			close(fd_);
		// With -1 the destructor does not close the descriptor again and find returns early.
		fd_ = -1;
		return false;
	}
	return true;
}

std::vector<Widget> Probe::find(const QJsonObject &query)
{
	std::vector<Widget> found;
	if (fd_ < 0)
		return found;
	const std::string line = QJsonDocument(query).toJson(QJsonDocument::Compact).toStdString() + "\n";
	// MSG_NOSIGNAL turns a write to a dead client into an error return; otherwise SIGPIPE would
	// end the test process.
	if (send(fd_, line.data(), line.size(), MSG_NOSIGNAL) != ssize_t(line.size()))
		return found;
	/* A client busy in a long step answers late; one that never answers is
	 * a hang the test reports. */
	const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
	size_t end;
	// A reply can arrive in several pieces. The deadline is fixed before the loop, so each piece
	// shortens the time left for the rest.
	while ((end = buffer_.find('\n')) == std::string::npos) {
		const int left = int(std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now()).count());
		pollfd p{fd_, POLLIN, 0};
		if (left <= 0 || poll(&p, 1, left) <= 0)
			return found;
		char chunk[65536];
		const ssize_t n = recv(fd_, chunk, sizeof(chunk), 0);
		if (n <= 0)
			return found;
		buffer_.append(chunk, size_t(n));
	}
	const QByteArray reply = QByteArray::fromStdString(buffer_.substr(0, end));
	buffer_.erase(0, end + 1);
	// A reply that is not valid JSON parses to an empty object and so yields no widgets.
	for (const QJsonValue &v : QJsonDocument::fromJson(reply).object()["widgets"].toArray())
		found.push_back(parseWidget(v.toObject()));
	return found;
}

std::optional<Widget> Probe::waitVisible(const QJsonObject &query, Millis timeout,
					 const std::function<bool(const Widget &)> &accept)
{
	std::optional<Widget> hit;
	waitFor(
		[&]() {
			for (const Widget &w : find(query)) {
				// The hit is copied out because the vector from find ends with the loop.
				if (w.visible && (!accept || accept(w))) {
					hit = w;
					return true;
				}
			}
			return false;
		},
		timeout, Millis(50));
	return hit;
}

static bool xdotool(const std::vector<std::string> &args)
{
	std::vector<std::string> argv{"xdotool"};
	argv.insert(argv.end(), args.begin(), args.end());
	return runCommand(argv, Millis(20000)).ok();
}

bool moveTo(int x, int y)
{
	return xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
}

bool clickAt(int x, int y)
{
	// If the move fails no click is sent, as it would land wherever the pointer happens to be.
	return moveTo(x, y) && xdotool({"click", "1"});
}

bool typeText(const std::string &text)
{
	return xdotool({"type", "--delay", "30", text});
}

bool pressKey(const std::string &key)
{
	return xdotool({"key", key});
}

bool xdotoolChain(const std::vector<std::string> &commands)
{
	return xdotool(commands);
}

} // namespace e2e
